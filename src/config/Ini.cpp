#include "config/Ini.h"

#include "config/AtomicFile.h"
#include "config/IniText.h"
#include "platform/DottedDecimal.h"

namespace ostrel {

namespace {

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence: when
// the cut falls inside one, the sequence is left out whole.
std::string CutToLength(std::string text, size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    size_t cut = limit;
    size_t lead = cut;
    while (lead > 0 && cut - lead < 3 && (byte(lead) & 0xC0) == 0x80) {
        --lead;
    }
    if (lead < cut && (byte(cut) & 0xC0) == 0x80) {
        unsigned char first = byte(lead);
        size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        if (first >= 0xC0 && first < 0xF8 && lead + length > cut) {
            cut = lead;
        }
    }
    text.resize(cut);
    return text;
}

// Reads a number kept to the bits of `Number` (two's complement), or writes
// the value as signed decimal text.
template <typename Number>
void ExchangeNumber(CIni& ini, bool read, Number& value, const std::string& key,
                    const std::optional<std::string>& section, int defaultValue) {
    if (read) {
        value = static_cast<Number>(ini.ReadNumber(key, defaultValue, section));
    } else {
        ini.WriteNumber(key, value, section);
    }
}

}  // namespace

CIni::CIni(const std::string& fileName, const std::string& section, int programFolderFlag,
           std::filesystem::path programFolder)
    : programFolderFlag_(programFolderFlag),
      fileName_(ResolveFileName(fileName, programFolderFlag, programFolder)),
      section_(section) {}

std::string CIni::ResolveFileName(const std::string& name, int programFolderFlag,
                                  const std::filesystem::path& programFolder) {
    if (!programFolderFlag || (!name.empty() && name.front() == '/')) {
        return name;
    }
    return (programFolder / name).string();
}

void CIni::UseSection(const std::optional<std::string>& section) {
    if (section) {
        section_ = *section;
    }
}

std::string CIni::ReadText(const std::string& key, const std::string& defaultValue,
                           const std::optional<std::string>& section) {
    UseSection(section);
    std::string bytes;
    std::optional<std::string> value;
    if (ReadWholeFile(fileName_, bytes) == FileReadResult::Ok) {
        value = IniText(bytes).Find(section_, key);
    }
    return CutToLength(value ? std::move(*value) : defaultValue, MAX_VALUE_LENGTH);
}

int CIni::ReadNumber(const std::string& key, int defaultValue,
                     const std::optional<std::string>& section) {
    // The first of the dotted numbers is exactly the leading "%d" number.
    int32_t numbers[4] = {0, 0, 0, 0};
    if (ScanDottedNumbers(ReadText(key, std::to_string(defaultValue), section), numbers) == 0) {
        return 0;
    }
    return numbers[0];
}

void CIni::WriteText(const std::string& key, const std::string& text,
                     const std::optional<std::string>& section) {
    UseSection(section);
    std::string bytes;
    if (ReadWholeFile(fileName_, bytes) == FileReadResult::Failed) {
        return;  // never replace a file whose content could not be read
    }
    IniText ini(bytes);
    ini.Set(section_, key, text);
    std::string changed = ini.Bytes();
    if (changed != bytes) {
        ReplaceFileContent(fileName_, changed);
    }
}

void CIni::WriteNumber(const std::string& key, int value,
                       const std::optional<std::string>& section) {
    WriteText(key, std::to_string(value), section);
}

void CIni::ExchangeString(bool read, std::string& value, const std::string& key,
                          const std::optional<std::string>& section,
                          const std::string& defaultValue) {
    if (read) {
        value = ReadText(key, defaultValue, section);
    } else {
        WriteText(key, value, section);
    }
}

void CIni::ExchangeUInt16(bool read, uint16_t& value, const std::string& key,
                          const std::optional<std::string>& section, int defaultValue) {
    ExchangeNumber(*this, read, value, key, section, defaultValue);
}

void CIni::ExchangeInt16(bool read, int16_t& value, const std::string& key,
                         const std::optional<std::string>& section, int defaultValue) {
    ExchangeNumber(*this, read, value, key, section, defaultValue);
}

}  // namespace ostrel
