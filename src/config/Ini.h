#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "config/IniText.h"
#include "platform/RegularFile.h"
#include "platform/TextDecoding.h"

namespace ostrel {

// Reads and writes named values in one section of an INI file (format rules
// in IniText.h). The file is never held open. It is read once and its text
// kept while the file stays the same (the same file, size and modification
// time), so reading many values costs one read; every write replaces the
// whole file through a temporary file and a rename (AtomicFile.h), so a
// crash never leaves it half written, and the next use reads it again.
//
// The file is decoded as it is read (TextDecoding.h): values are UTF-8
// whether the file is UTF-8 or Windows-1252 ("ANSI"), and a write keeps the
// file's encoding and byte-order mark.
//
// No operation reports an error: a file that cannot be read gives the
// defaults, and a write that fails leaves the file as it was, unnoticed. A
// file that exists but cannot be read is never overwritten, and only regular
// files are read or written (a folder or a named pipe gives the defaults).
//
// In every read and write the section argument may be left out; when given,
// it becomes the object's section for this and all later calls.
class CIni {
  public:
    // Values are at most this many bytes long when read.
    static constexpr size_t MAX_VALUE_LENGTH = 255;

    // `programFolder` is the folder against which relative names are resolved
    // when `programFolderFlag` is non-zero (see ResolveFileName).
    CIni(const std::string& fileName, const std::string& section, int programFolderFlag,
         std::filesystem::path programFolder);
    virtual ~CIni() = default;

    // With the flag set, a name starting with "/" is used unchanged and any
    // other name is taken relative to `programFolder` ("lists/names.txt" names
    // names.txt in the folder lists beside the program). Without the flag the
    // name is used unchanged.
    static std::string ResolveFileName(const std::string& name, int programFolderFlag,
                                       const std::filesystem::path& programFolder);

    // Why the file was not read although it exists, when it is not text this
    // utility reads ("FILE is saved as UTF-16; save it as UTF-8 or ANSI");
    // empty otherwise. Such a file gives the defaults and is never written.
    const std::string& NotTextReason() const { return notText_; }

    // The resolved file name, as shown in messages.
    const std::string& GetFileName() const { return fileName_; }
    const std::string& GetSection() const { return section_; }

    // The value (or, when the file, section or key is missing, the default),
    // cut to MAX_VALUE_LENGTH bytes.
    std::string ReadText(const std::string& key, const std::string& defaultValue = "",
                         const std::optional<std::string>& section = std::nullopt);
    // The leading signed decimal number of ReadText(key, "%d" of the default):
    // white space before it skipped, reading stops at the first other
    // character, no digits give 0, numbers too large for 32 bits wrap.
    int ReadNumber(const std::string& key, int defaultValue = 0,
                   const std::optional<std::string>& section = std::nullopt);

    void WriteText(const std::string& key, const std::string& text,
                   const std::optional<std::string>& section = std::nullopt);

    // From here until CommitWrites, writes (and reads) go to the file's text
    // in memory, so that many values replace the file once, whole.
    void DeferWrites();
    // Replaces the file with what was written since DeferWrites (nothing
    // when nothing changed), its permission bits kept within `modeCeiling`.
    // False, with the file as it was, when the file could not be read or
    // written: unlike single writes, the caller learns of it.
    bool CommitWrites(unsigned modeCeiling = 07777);
    // Written as signed decimal text.
    void WriteNumber(const std::string& key, int value,
                     const std::optional<std::string>& section = std::nullopt);

    // One call both reads and writes, chosen by `read`.
    void ExchangeString(bool read, std::string& value, const std::string& key,
                        const std::optional<std::string>& section = std::nullopt,
                        const std::string& defaultValue = "");
    // Read: ReadNumber kept to its low 16 bits (70000 gives 4464).
    void ExchangeUInt16(bool read, uint16_t& value, const std::string& key,
                        const std::optional<std::string>& section = std::nullopt,
                        int defaultValue = 0);
    // Read: ReadNumber kept to 16 bits; write: with its sign (-1 gives "-1").
    void ExchangeInt16(bool read, int16_t& value, const std::string& key,
                       const std::optional<std::string>& section = std::nullopt,
                       int defaultValue = 0);

  private:
    // A file modified less than this long before it was read may change again
    // without its modification time changing; its text is not kept.
    static constexpr int64_t SETTLED_AFTER_NS = 100'000'000;

    struct Cache {
        IniText text;
        FileText encoding;  // how the file was written (its Text left empty)
        FileStamp stamp;
        bool reusable;
    };

    void UseSection(const std::optional<std::string>& section);
    // Makes cache_ hold the file's current text (read again unless the kept
    // one is still good); Ok when there is one.
    FileOpenResult Refresh();

    // Replaces the file with `text` in `encoding`; false when that fails.
    bool Store(const IniText& text, const FileText& encoding, unsigned modeCeiling);

    // The writes held in memory between DeferWrites and CommitWrites.
    struct Deferred {
        IniText text;
        FileText encoding;
        bool readable = true;  // false: the file exists but could not be read
        bool changed = false;
    };

    std::optional<Cache> cache_;
    std::optional<Deferred> deferred_;
    std::string notText_;
    std::string fileName_;
    std::string section_;
};

}  // namespace ostrel
