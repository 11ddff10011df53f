// SPDX-License-Identifier: GPL-3.0-or-later
// The stored password hash: a known answer (RFC 7914's PBKDF2-HMAC-SHA256
// vector), salted (two hashes of one password differ), and a table of
// passwords and stored values that must or must not match.
#include "archive/crypto/password_hash.h"

#include "archive/crypto/detail/primitives.h"
#include "tests/archive/crypto/crypto_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using archive::crypto::hashPassword;
using archive::crypto::passwordMatchesHash;
using crypto_test::Bytes;
using crypto_test::bytesOf;
using crypto_test::toHex;

TEST(PasswordHash, Pbkdf2HmacSha256KnownAnswer)
{
    // RFC 7914, section 11: P = "passwd", S = "salt", c = 1, dkLen = 64.
    Bytes out(64);
    archive::crypto::detail::pbkdf2HmacSha256("passwd", bytesOf("salt"), 1, out);
    EXPECT_EQ(toHex(out), "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                          "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
}

TEST(PasswordHash, IsSaltedAndNeverHoldsThePassword)
{
    const std::string first = hashPassword("geheim", 1000);
    const std::string second = hashPassword("geheim", 1000);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind("pbkdf2-sha256$1000$", 0), 0u) << first;
    EXPECT_EQ(first.find("geheim"), std::string::npos);
    EXPECT_TRUE(passwordMatchesHash("geheim", first));
    EXPECT_TRUE(passwordMatchesHash("geheim", second));
    EXPECT_NE(hashPassword("geheim").find("$600000$"), std::string::npos);
    EXPECT_THROW((void)hashPassword(""), std::invalid_argument);
}

TEST(PasswordHash, MatchesOnlyItsOwnPassword)
{
    const std::string stored = hashPassword("Passwort 1", 1000);
    const std::string tail = stored.substr(stored.find('$'));
    struct Case {
        const char* password;
        std::string hash;
        bool matches;
    };
    const Case cases[] = {
        {"Passwort 1", stored, true},
        {"Passwort 2", stored, false},
        {"passwort 1", stored, false},
        {"", stored, false},
        {"Passwort 1", "", false},
        {"Passwort 1", "pbkdf2-sha1" + tail, false},                // another scheme
        {"Passwort 1", stored + "$00", false},                      // a field too many
        {"Passwort 1", stored.substr(0, stored.size() - 2), false}, // hash cut short
        {"Passwort 1", "pbkdf2-sha256$0$00$" + std::string(64, '0'), false},
        {"Passwort 1", "pbkdf2-sha256$99999999999$00$" + std::string(64, '0'), false}, // too slow to try
        {"Passwort 1", "pbkdf2-sha256$1000$zz$" + std::string(64, '0'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.password) + " / " + c.hash);
        EXPECT_EQ(passwordMatchesHash(c.password, c.hash), c.matches);
    }
}

} // namespace
