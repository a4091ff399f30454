/*
 * Carries out WinVerifyTrust for the generic verify action on a file path. The action GUID is
 * checked first, then the size of the data, and then the state action. Verification checks the
 * file info and opens the path. It then reads the PE layout, the primary signature and the image
 * digest in that order, each step running only while the one before returned 0. The result is also
 * set as the last error. VERIFY leaves it in a TrustState until CLOSE deletes it.
 */
#include "win32/wintrust.h"

#include "win32/authenticode_pe.h"
#include "win32/authenticode_pkcs7.h"
#include "win32/handle.h"
#include "win32/utf.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace {

// What a verification leaves in hWVTStateData until the close action.
struct TrustState : HANDLE__ {
    // Derived from HANDLE__ so it can be stored in hWVTStateData.
    explicit TrustState(LONG r) : result(r) {}
    LONG result;
};

// Passes when the caller's cbStruct reaches at least fieldEnd bytes.
bool covers(DWORD cbStruct, std::size_t fieldEnd) { return cbStruct >= fieldEnd; }

LONG verifyFile(LPCWSTR path)
{
    // Text that has no UTF-8 form is reported the same way as a file that cannot be opened.
    const auto narrow = win32::toNarrow(path);
    if (!narrow)
        return TRUST_E_NOSIGNATURE;
    // Not blocking: a path naming a FIFO must not hang the check.
    const int fd = open(narrow->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return TRUST_E_NOSIGNATURE;

    using namespace win32::authenticode;
    PeLayout layout;
    std::vector<unsigned char> der;
    LONG result = readPeLayout(fd, layout);
    if (result == 0)
        result = readPrimarySignature(fd, layout, der);
    if (result == 0)
        result = checkSignature(der, [&](const EVP_MD* md, std::vector<unsigned char>& digest) {
            return digestImage(fd, layout, md, digest);
        });
    close(fd);
    return result;
}

LONG verify(WINTRUST_DATA& data)
{
    if (data.dwUnionChoice != WTD_CHOICE_FILE || !data.pFile)
        return E_INVALIDARG;
    const WINTRUST_FILE_INFO& file = *data.pFile;
    // Only the fields up to pcwszFilePath must be covered, since the later ones are never read.
    if (!covers(file.cbStruct, offsetof(WINTRUST_FILE_INFO, pcwszFilePath) + sizeof file.pcwszFilePath) ||
        !file.pcwszFilePath)
        return E_INVALIDARG;
    return verifyFile(file.pcwszFilePath);
}

}  // namespace

LONG WinVerifyTrust(HWND, GUID* pgActionID, LPVOID pWVTData)
{
    auto* data = static_cast<WINTRUST_DATA*>(pWVTData);
    LONG result = 0;
    if (!pgActionID || std::memcmp(pgActionID, &WINTRUST_ACTION_GENERIC_VERIFY_V2, sizeof(GUID)) != 0)
        result = TRUST_E_PROVIDER_UNKNOWN;
    else if (!data || !covers(data->cbStruct, sizeof(WINTRUST_DATA)))
        result = E_INVALIDARG;
    else if (data->dwStateAction == WTD_STATEACTION_CLOSE) {
        // Returns 0; a null state is fine, as deleting null does nothing.
        delete data->hWVTStateData;
        data->hWVTStateData = nullptr;
    } else if (data->dwStateAction == WTD_STATEACTION_VERIFY || data->dwStateAction == WTD_STATEACTION_IGNORE) {
        result = verify(*data);
        // IGNORE verifies the same way but leaves no state behind.
        if (data->dwStateAction == WTD_STATEACTION_VERIFY)
            data->hWVTStateData = new TrustState(result);
    } else {
        result = E_INVALIDARG;
    }
    // Runs on every path, so a success sets the last error to 0.
    SetLastError(static_cast<DWORD>(result));
    return result;
}
