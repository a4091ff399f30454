#pragma once
// The signer's certificate chain, judged against the roots of the "ROOT" system store.
#include "win32/types.h"

#include <openssl/x509.h>

namespace win32::authenticode {

// 0 when the chain from the signer reaches a trusted root now and every certificate in it that
// names extended key usages allows code signing; otherwise the reason. No revocation checks.
LONG checkChain(X509* signer, STACK_OF(X509)* untrusted);

}  // namespace win32::authenticode
