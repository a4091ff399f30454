// tavrena-pack <folder> <out-file>: packs every regular file under the folder into a resource
// archive, each under its path relative to the folder with '/' between the parts.
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "tools/archive_writer.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> readFile(const fs::path& file) {
    std::vector<std::uint8_t> data(fs::file_size(file));
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!in || in.gcount() != static_cast<std::streamsize>(data.size()))
        throw std::runtime_error("cannot read " + file.string());
    return data;
}

std::vector<tools::ArchiveEntry> collect(const fs::path& folder) {
    if (!fs::is_directory(folder)) throw std::runtime_error("not a folder: " + folder.string());
    std::vector<tools::ArchiveEntry> entries;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        entries.push_back({e.path().lexically_relative(folder).generic_u16string(), readFile(e.path())});
    }
    return entries;
}

void writeFile(const fs::path& out, const std::vector<std::uint8_t>& bytes) {
    // Written aside and renamed, so a failed run never leaves a half archive that looks current.
    fs::path part = out;
    part += ".part";
    {
        std::ofstream file(part, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        file.close();
        if (!file) throw std::runtime_error("cannot write " + part.string());
    }
    fs::rename(part, out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tavrena-pack <folder> <out-file>\n";
        return 2;
    }
    try {
        writeFile(argv[2], tools::writeArchive(collect(argv[1])));
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "tavrena-pack: " << e.what() << '\n';
        return 1;
    }
}
