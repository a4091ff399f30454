#include "net/https.h"

#include "win32/certstore.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/steady_timer.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <stdexcept>

void loadRootCertificates(boost::asio::ssl::context& context)
{
    HCERTSTORE systemStore = CertOpenSystemStoreW(0, L"ROOT");
    if (!systemStore)
        throw std::runtime_error("cant open root system store");
    X509_STORE* store = X509_STORE_new();
    if (!store) {
        CertCloseStore(systemStore, 0);
        return;
    }
    std::size_t count = 0;
    PCCERT_CONTEXT cert = nullptr;
    while ((cert = CertEnumCertificatesInStore(systemStore, cert)) != nullptr) {
        const unsigned char* der = cert->pbCertEncoded;
        X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
        if (!x509)
            continue;
        X509_STORE_add_cert(store, x509);
        X509_free(x509);
        ++count;
    }
    if (count == 0) {
        X509_STORE_free(store);
        CertCloseStore(systemStore, 0);
        throw std::runtime_error("cant find any root cert");
    }
    SSL_CTX_set_cert_store(context.native_handle(), store);
    CertCloseStore(systemStore, 0);
}

bool connectStream(const std::string& host, const std::string& port, HttpsStream& stream,
                   boost::asio::yield_context yield)
{
    boost::system::error_code ec;
    boost::asio::ip::tcp::resolver resolver(stream.get_executor());
    const auto endpoints = resolver.async_resolve(host, port, yield[ec]);
    if (ec)
        return false;

    if (!SSL_set_tlsext_host_name(stream.native_handle(), host.c_str()))
        return false;
    stream.set_verify_mode(boost::asio::ssl::verify_peer, ec);
    if (ec)
        return false;
    stream.set_verify_callback(boost::asio::ssl::host_name_verification(host), ec);
    if (ec)
        return false;

    auto& tcp = boost::beast::get_lowest_layer(stream);
    tcp.expires_after(timebase::scaled(networkTimeLimit));
    tcp.async_connect(endpoints, yield[ec]);
    if (ec)
        return false;

    tcp.expires_after(timebase::scaled(networkTimeLimit));
    stream.async_handshake(boost::asio::ssl::stream_base::client, yield[ec]);
    return !ec;
}

std::uint8_t progressPercent(std::uint64_t total, std::uint64_t done)
{
    const float percent = static_cast<float>(done) / static_cast<float>(total) * 100.0f;
    // Out of the int32 range (or not a number) the whole percentage is its most negative value.
    constexpr float limit = 2147483648.0f;
    const std::int32_t whole = (percent >= -limit && percent < limit)
        ? static_cast<std::int32_t>(percent)
        : std::numeric_limits<std::int32_t>::min();
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(whole) & 0xFFu);
}

void sleepFor(const boost::asio::any_io_executor& executor, std::uint64_t seconds,
              boost::system::error_code& ec, boost::asio::yield_context yield)
{
    constexpr std::uint64_t longest = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::nanoseconds::max()).count();
    const std::chrono::seconds wait(static_cast<std::int64_t>(std::min(seconds, longest)));
    boost::asio::steady_timer timer(executor, timebase::scaledWait(wait));
    timer.async_wait(yield[ec]);
}
