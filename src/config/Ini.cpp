#include "config/Ini.h"

#include <time.h>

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

int64_t RealTimeNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

CIni::CIni(const std::string& fileName, const std::string& section, int programFolderFlag,
           std::filesystem::path programFolder)
    : fileName_(ResolveFileName(fileName, programFolderFlag, programFolder)), section_(section) {}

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

FileOpenResult CIni::Refresh() {
    FileStamp now;
    if (cache_ && cache_->reusable && StampOf(fileName_, now) && now == cache_->stamp) {
        return FileOpenResult::Ok;
    }
    cache_.reset();
    const int64_t startedNs = RealTimeNs();
    std::string bytes;
    std::string reason;
    FileStamp stamp;
    FileOpenResult result = ReadRegularFile(fileName_, bytes, reason, UINT64_MAX, &stamp);
    notText_.clear();
    FileText decoded;
    if (result == FileOpenResult::Ok && !DecodeFileText(bytes, fileName_, decoded, notText_)) {
        result = FileOpenResult::Failed;
    }
    if (result == FileOpenResult::Ok) {
        // A change made within the file system's clock tick of the last one
        // may leave the modification time as it was: a file that changed
        // that recently is read again next time.
        const bool settled = stamp.modifiedNs < startedNs - SETTLED_AFTER_NS;
        IniText text(std::move(decoded.Text));
        decoded.Text.clear();
        cache_.emplace(Cache{std::move(text), std::move(decoded), stamp, settled});
    }
    return result;
}

std::string CIni::ReadText(const std::string& key, const std::string& defaultValue,
                           const std::optional<std::string>& section) {
    UseSection(section);
    std::optional<std::string> value;
    if (deferred_) {
        value = deferred_->text.Find(section_, key);
    } else if (Refresh() == FileOpenResult::Ok) {
        value = cache_->text.Find(section_, key);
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
    if (deferred_) {
        deferred_->changed = deferred_->text.Set(section_, key, text) || deferred_->changed;
        return;
    }
    const FileOpenResult found = Refresh();
    if (found != FileOpenResult::Ok && found != FileOpenResult::Missing) {
        return;  // never replace what could not be read, nor anything but a file
    }
    IniText ini = found == FileOpenResult::Ok ? std::move(cache_->text) : IniText();
    const FileText encoding = found == FileOpenResult::Ok ? cache_->encoding : FileText{};
    // The file is read again at the next use, whether the write worked or not.
    cache_.reset();
    if (ini.Set(section_, key, text)) {
        Store(ini, encoding, 07777);
    }
}

void CIni::DeferWrites() {
    const FileOpenResult found = Refresh();
    Deferred deferred;
    if (found == FileOpenResult::Ok) {
        deferred.text = cache_->text;
        deferred.encoding = cache_->encoding;
    } else if (found != FileOpenResult::Missing) {
        deferred.readable = false;
    }
    deferred_ = std::move(deferred);
}

bool CIni::CommitWrites(unsigned modeCeiling) {
    if (!deferred_) {
        return true;
    }
    Deferred deferred = std::move(*deferred_);
    deferred_.reset();
    cache_.reset();
    if (!deferred.readable) {
        return false;
    }
    return !deferred.changed || Store(deferred.text, deferred.encoding, modeCeiling);
}

bool CIni::Store(const IniText& text, const FileText& encoding, unsigned modeCeiling) {
    // The file keeps its encoding; a value its code page cannot hold makes
    // it UTF-8, which holds every text it had.
    std::string bytes;
    if (!EncodeFileText(text.Bytes(), encoding, bytes)) {
        FileText utf8 = encoding;
        utf8.Encoding = TextEncoding::Utf8;
        EncodeFileText(text.Bytes(), utf8, bytes);
    }
    return ReplaceFileContent(fileName_, bytes, 0666, modeCeiling);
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
