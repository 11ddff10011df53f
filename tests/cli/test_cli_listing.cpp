// SPDX-License-Identifier: GPL-3.0-or-later
// kastello-zip l: the table for people and the TSV and JSON forms for
// programs, parsed back by Python's csv and json modules.
#include "tests/support/craft_zip.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

using testing_support::craftEntry;
using testing_support::craftSpec;
using testing_support::craftZip;
using testing_support::hex;
using testing_support::runCommand;

namespace {

std::string quoted(const std::string& path)
{
    return "'" + path + "'";
}

// Reads a listing from standard input and prints one line per entry:
// name (hex), size, compressed size, method, method number, CRC-32, time,
// encryption, Unix mode, comment (hex); "-" for an empty or null value.
const char* const parser = R"(import csv, json, sys

def show(v):
    return '-' if v is None or v == '' else str(v)

def unescape(field):
    raw = field.encode('utf-8', 'surrogateescape')
    out = bytearray()
    i = 0
    while i < len(raw):
        if raw[i:i + 1] != b'\\':
            out += raw[i:i + 1]
            i += 1
        elif raw[i + 1:i + 2] == b'x':
            out.append(int(raw[i + 2:i + 4], 16))
            i += 4
        else:
            out += {b't': b'\t', b'n': b'\n', b'r': b'\r', b'\\': b'\\'}[raw[i + 1:i + 2]]
            i += 2
    return bytes(out)

data = sys.stdin.buffer.read()
if sys.argv[1] == 'json':
    doc = json.loads(data)
    rows = []
    for e in doc['entries']:
        name = bytes.fromhex(e['name_hex']) if 'name_hex' in e else e['name'].encode()
        # The text form replaces what is not UTF-8.
        assert e['name'] == name.decode('utf-8', 'replace'), e
        comment = bytes.fromhex(e['comment_hex']) if 'comment_hex' in e else e['comment'].encode()
        rows.append([name.hex(), e['size'], e['compressed_size'], e['method'], e['method_number'], e['crc32'],
                     e['modified'], e['encryption'], e['unix_mode'], comment.hex()])
    print('comment', show(doc['comment'].encode().hex()))
else:
    lines = data.decode('utf-8', 'surrogateescape').split('\n')
    assert lines[-1] == ''
    table = list(csv.reader(lines[:-1], delimiter='\t', quoting=csv.QUOTE_NONE))
    assert table[0] == ['name', 'size', 'compressed_size', 'method', 'method_number', 'crc32', 'modified',
                        'encryption', 'unix_mode', 'comment'], table[0]
    rows = [[unescape(r[0]).hex()] + r[1:9] + [unescape(r[9]).hex()] for r in table[1:]]
    assert all(len(r) == 10 for r in table), table
for r in rows:
    print(' '.join(show(v) for v in r))
)";

} // namespace

// Names and comments with tabs, line feeds, backslashes, quotes and bytes
// that are not UTF-8 come back unchanged from both forms, with every value.
TEST(CliListing, MachineFormatsParseBack)
{
    testing_support::TempDir dir;
    const std::string utExtra = "5554050001"
                                "00105e5f";                // extended timestamp 1600000000 (UTC)
    const std::string aesExtra = "0199070002004145030800"; // AE-2, 256 bits, deflate
    const std::string archive =
        craftZip(dir, "a.zip",
                 craftSpec({craftEntry("tab\there", "abc",
                                       "\"utf8\": true, \"mode\": 33188, \"crc\": 305419896, \"extra\": \"" + utExtra +
                                           "\", \"comment\": \"" + hex("c\tom\nment\\") + "\""),
                            craftEntry("line\nbreak", "", "\"utf8\": true, \"mode\": 33261, \"crc\": 0"),
                            craftEntry("bad\xff\xfe/n\xc3\xa4me", "xy", "\"utf8\": true, \"crc\": 1"),
                            craftEntry("back\\slash \"q\"", "zz", "\"method\": 12, \"crc\": 2"),
                            craftEntry("aes.bin", std::string(40, 'a'),
                                       "\"method\": 99, \"flags\": 1, \"crc\": 3, \"usize\": 20, \"extra\": \"" +
                                           aesExtra + "\""),
                            craftEntry("zc.bin", std::string(20, 'z'), "\"flags\": 1, \"crc\": 4, \"usize\": 8"),
                            craftEntry("odd.bin", "o", "\"method\": 42, \"crc\": 5")},
                           "\"comment\": \"" + hex("Sicherung\n1") + "\""));
    const std::string script = dir.write("parse.py", parser);
    const std::string time = "2020-05-17T10:30:00";
    const std::string expected =
        hex("tab\there") + " 3 3 Gespeichert 0 12345678 2020-09-13T12:26:40Z none 100644 " + hex("c\tom\nment\\") +
        "\n" + hex("line\nbreak") + " 0 0 Gespeichert 0 00000000 " + time + " none 100755 -\n" +
        hex("bad\xff\xfe/n\xc3\xa4me") + " 2 2 Gespeichert 0 00000001 " + time + " none - -\n" +
        hex("back\\slash \"q\"") + " 2 2 BZIP2 12 00000002 " + time + " none - -\n" + hex("aes.bin") +
        " 20 40 Deflate 8 00000003 " + time + " AES-256 - -\n" + hex("zc.bin") + " 8 20 Gespeichert 0 00000004 " +
        time + " ZipCrypto - -\n" + hex("odd.bin") + " 1 1 - 42 00000005 " + time + " none - -\n";
    for (const std::string format : {"tsv", "json"}) {
        SCOPED_TRACE(format);
        std::string out;
        ASSERT_EQ(runCommand("'" KASTELLO_ZIP "' l --format=" + format + " " + quoted(archive) +
                                 " 2>/dev/null | python3 " + quoted(script) + " " + format,
                             &out),
                  0)
            << out;
        EXPECT_EQ(out, (format == "json" ? "comment " + hex("Sicherung\n1") + "\n" : std::string()) + expected);
    }
    // The JSON text of a name that is not UTF-8 holds U+FFFD where its bytes were.
    std::string json;
    ASSERT_EQ(runCommand("'" KASTELLO_ZIP "' l --format json " + quoted(archive) + " 2>/dev/null", &json), 0);
    EXPECT_NE(json.find(R"("name": "bad\ufffd\ufffd/n)"
                        "\xc3\xa4"
                        R"(me", "name_hex": ")" +
                        hex("bad\xff\xfe/n\xc3\xa4me") + "\""),
              std::string::npos)
        << json;
}

// The table shows the encryption in a column of its own: a file named
// "plain *" does not look encrypted; stored data larger than the file give a
// negative ratio; every method has its name.
TEST(CliListing, TableShowsEncryptionRatioAndMethod)
{
    testing_support::TempDir dir;
    const std::string archive = craftZip(
        dir, "a.zip",
        craftSpec({craftEntry("plain *", std::string(100, 'p'), "\"deflate\": true"),
                   craftEntry("zc.bin", std::string(20, 'z'), "\"flags\": 1, \"usize\": 10"),
                   craftEntry("x.bz2", "zz", "\"method\": 12"), craftEntry("odd.bin", "o", "\"method\": 42")}));
    std::string out;
    ASSERT_EQ(runCommand("'" KASTELLO_ZIP "' l " + quoted(archive) + " < /dev/null", &out), 0) << out;
    std::istringstream lines(out);
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(lines, line)) {
        rows.push_back(line);
    }
    ASSERT_EQ(rows.size(), 6U) << out;
    EXPECT_NE(rows[0].find("Verschl."), std::string::npos) << out;
    struct Case {
        std::size_t row;
        const char* ratio;
        const char* method;
        const char* encryption;
        const char* name;
    };
    const Case cases[] = {
        {1, " 9", "Deflate", " - ", "  plain *"},
        {2, " -100%", "Gespeichert", " ZipCrypto ", "  zc.bin"},
        {3, " 0%", "BZIP2", " - ", "  x.bz2"},
        {4, " 0%", "unbek. 42", " - ", "  odd.bin"},
    };
    for (const Case& c : cases) {
        const std::string& row = rows[c.row];
        SCOPED_TRACE(row);
        EXPECT_NE(row.find(c.ratio), std::string::npos);
        EXPECT_NE(row.find(c.method), std::string::npos);
        EXPECT_NE(row.find(c.encryption), std::string::npos);
        EXPECT_EQ(row.substr(row.size() - std::string(c.name).size()), c.name);
    }
}
