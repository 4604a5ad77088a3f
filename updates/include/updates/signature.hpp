// The installer's signature check: a minisign signature by the configured key over
// the whole installer, whose trusted comment names the version the endpoint
// announced.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/expected.hpp"

namespace halvorine::updates {

/// Checks that `signature` (Base64 of a minisign signature file) was made by
/// `pubkey` (Base64 of a minisign public-key file) for `installer`, and that the
/// first "version:" field of its tab-separated trusted comment names `version`
/// (compared as semantic versions, leading "v" characters removed, else byte for
/// byte). A comment without that field is refused only when
/// `require_signed_version`.
///
/// Errors: the Base64 decoder's message; "The signature {} could not be decoded,
/// ..." for Base64 that is not UTF-8 text; the minisign verifier's message; the two
/// signed-version messages.
base::Result<void> verify_signature(std::span<const std::uint8_t> installer,
                                    std::string_view signature, std::string_view pubkey,
                                    std::string_view version, bool require_signed_version);

}  // namespace halvorine::updates
