// The INI reader and writer: an unchanged file prints back byte for byte, a
// written key reads back (through IniText, and through CIni on a real file,
// which decodes it and keeps it text), and no other key changes.
#include <fuzzer/FuzzedDataProvider.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "config/Ini.h"
#include "config/IniText.h"
#include "platform/TextDecoding.h"

using namespace ostrel;

namespace {

const char* const kSections[] = {"OstrelCtCommission", "Sec", "a b"};
const char* const kKeys[] = {
    "BoardIP",   "SubnetMask",   "DefGateway",   "DNSServer",     "DHCPServer",  "WebserverPort",
    "GroupName", "UniqueName",   "TargetIP",     "TargetDNSName", "TargetPort",  "TargetPassword",
    "UseDHCP",   "TcpRxWinSize", "TcpTxWinSize", "TcpMTU",        "AutoFWUpd",   "ManualMSS",
    "Password",  "NoNetMon",     "DefDuplex",    "SimTesting",    "DisWebConfig"};

std::string Trimmed(std::string_view text) {
    const char* blank = " \t\v\f\r";
    const size_t begin = text.find_first_not_of(blank);
    if (begin == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(begin, text.find_last_not_of(blank) - begin + 1));
}

// What reading a written value gives: line breaks become spaces, white
// space around it goes.
std::string ReadBack(std::string value) {
    std::replace_if(
        value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return Trimmed(value);
}

// A name a key line can carry: no "=", no line break, no white space around
// it, not a comment or a header.
bool IsKeyName(const std::string& key) {
    return !key.empty() && Trimmed(key) == key && key.find_first_of("=\r\n") == std::string::npos &&
           key[0] != ';' && key[0] != '#' && key[0] != '[';
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// `cut` is what CIni reads of `full`: its first 255 bytes, or up to three
// fewer where the cut would split a UTF-8 sequence.
bool IsReadOf(const std::string& cut, const std::string& full) {
    const size_t limit = std::min(full.size(), CIni::MAX_VALUE_LENGTH);
    return cut.size() <= limit && cut.size() + 3 >= limit && full.compare(0, cut.size(), cut) == 0;
}

std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string section = kSections[input.ConsumeIntegralInRange<size_t>(0, 2)];
    std::string key = kKeys[input.ConsumeIntegralInRange<size_t>(0, std::size(kKeys) - 1)];
    if (input.ConsumeBool()) {
        std::string own = input.ConsumeRandomLengthString(24);
        if (IsKeyName(own)) {
            key = own;
        }
    }
    const std::string value = input.ConsumeRandomLengthString(400);
    const bool throughFile = input.ConsumeBool();
    const std::string bytes = input.ConsumeRemainingBytesAsString();

    IniText ini(bytes);
    FUZZ_CHECK(ini.Bytes() == bytes);
    const std::vector<IniText::Entry> before = ini.Entries();
    for (const IniText::Entry& entry : before) {
        FUZZ_CHECK(ini.Find(entry.section, entry.key) == entry.value);
    }

    IniText changed(bytes);
    changed.Set(section, key, value);
    FUZZ_CHECK(changed.Find(section, key) == ReadBack(value));
    auto written = [&](const IniText::Entry& entry) {
        return SameName(entry.section, section) && SameName(entry.key, key);
    };
    for (const IniText::Entry& entry : before) {
        if (!written(entry)) {
            FUZZ_CHECK(changed.Find(entry.section, entry.key) == entry.value);
        }
    }
    for (const IniText::Entry& entry : changed.Entries()) {
        if (!written(entry)) {
            FUZZ_CHECK(ini.Find(entry.section, entry.key) == entry.value);
        }
    }
    FUZZ_CHECK(IniText(changed.Bytes()).Bytes() == changed.Bytes());

    // A file that starts with zero bytes is binary, not text: a rewrite may
    // make it look like UTF-16, which is then refused.
    const bool startsBinary = bytes.substr(0, 4).find('\0') != std::string::npos;
    if (throughFile && !startsBinary) {
        // CIni decodes the file (UTF-8, else Windows-1252) and is given
        // UTF-8 names and values: what it reads and writes is compared as
        // text.
        const std::string utf8Value = DecodeExternalText(value);
        const std::string utf8Key = DecodeExternalText(key);
        const std::filesystem::path path = ScratchFolder() / "unit.ini";
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        CIni file(path.string(), section, 0, {});
        FileText decoded;
        std::string notText;
        if (!DecodeFileText(bytes, path.string(), decoded, notText)) {
            // Not text: defaults only, and the file is never written.
            FUZZ_CHECK(file.ReadText(utf8Key, "default") == "default");
            FUZZ_CHECK(file.NotTextReason() == notText);
            file.WriteText(utf8Key, utf8Value);
            FUZZ_CHECK(FileBytes(path) == bytes);
            return 0;
        }
        const IniText text(decoded.Text);
        const std::vector<IniText::Entry> textEntries = text.Entries();
        if (!textEntries.empty() && SameName(textEntries[0].section, section)) {
            FUZZ_CHECK(IsReadOf(file.ReadText(textEntries[0].key), textEntries[0].value));
        }
        file.WriteText(utf8Key, utf8Value);
        IniText expected(decoded.Text);
        expected.Set(section, utf8Key, utf8Value);
        FileText rewritten;
        FUZZ_CHECK(DecodeFileText(FileBytes(path), path.string(), rewritten, notText));
        FUZZ_CHECK(rewritten.Text == expected.Bytes());
        FUZZ_CHECK(rewritten.ByteOrderMark == decoded.ByteOrderMark);
        const std::string readBack = file.ReadText(utf8Key);
        FUZZ_CHECK(readBack == CIni(path.string(), section, 0, {}).ReadText(utf8Key));
        FUZZ_CHECK(IsReadOf(readBack, ReadBack(utf8Value)));
    }
    return 0;
}
