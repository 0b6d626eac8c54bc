/*
 * Reads and writes the two text forms of signing metadata: signature statements and folder
 * manifests. Both parsers first run SplitLines, which requires line feeds and refuses control
 * characters. They then check each line in a fixed order with Field and a validator, stopping at
 * the first failure with a message naming the line. SignedText writes the statement lines in the
 * order ParseSignatureFile requires, and FormatSignatureFile appends the signature line, so a
 * formatted statement parses back. ParseManifest wraps ReadManifest so that a failure leaves no
 * partial list.
 */
#include "firmware/SignatureStatement.h"

#include <set>

#include "firmware/FirmwareSigning.h"

namespace ostrel {

namespace {

// True only for exactly `digits` characters of 0-9 and a-f; upper-case digits are refused.
bool IsLowerHex(std::string_view text, size_t digits) {
    if (text.size() != digits) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// "A.B.C.D", four decimal numbers from 0 to 255 without leading zeros.
bool IsVersion(std::string_view text) {
    int parts = 0;
    size_t start = 0;
    // Using <= lets a trailing dot yield a final empty part, so "1.2.3." and the empty string are
    // both refused.
    while (start <= text.size()) {
        size_t end = text.find('.', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view part = text.substr(start, end - start);
        // Leading zeros are refused so each version has one spelling ("05" fails, "0" passes), and
        // the three-digit cap keeps `value` small before the 255 check.
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) {
            return false;
        }
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') {
                return false;
            }
            value = value * 10 + (c - '0');
        }
        if (value > 255 || ++parts > 4) {
            return false;
        }
        start = end + 1;
    }
    return parts == 4;
}

// Splits `text` into lines, each of which must end with a line feed and hold
// no other control character. False with `error` otherwise.
bool SplitLines(std::string_view text, std::vector<std::string_view>& lines, std::string& error) {
    size_t start = 0;
    // Empty text yields no lines and succeeds, so the callers check for that themselves.
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const size_t number = lines.size() + 1;
        if (end == std::string_view::npos) {
            error = "line " + std::to_string(number) + " does not end with a line feed";
            return false;
        }
        const std::string_view line = text.substr(start, end - start);
        for (char c : line) {
            const auto byte = static_cast<unsigned char>(c);
            // Tabs and carriage returns count as control characters too, so only printable ASCII
            // and bytes from 0x80 up pass.
            if (byte < 0x20 || byte == 0x7F) {
                error = "line " + std::to_string(number) + " holds a control character" +
                        (byte == '\r' ? " (a Windows line ending)" : "");
                return false;
            }
        }
        lines.push_back(line);
        start = end + 1;
    }
    return true;
}

// The value of "FIELD VALUE"; false (with `error`) when the line is another.
bool Field(std::string_view line, size_t number, std::string_view field, std::string& value,
           std::string& error) {
    // The match is exact, including the single blank, so "file  x" yields the value " x" and an
    // empty value is possible; the validators after each call decide.
    const std::string prefix = std::string(field) + " ";
    if (line.substr(0, prefix.size()) != prefix) {
        error = "line " + std::to_string(number) + " should start with \"" + prefix + "\"";
        return false;
    }
    value = std::string(line.substr(prefix.size()));
    return true;
}

std::string LineError(size_t number, const std::string& rule) {
    return "line " + std::to_string(number) + ": " + rule;
}

bool IsRelativePath(std::string_view path) {
    // 4 × MAX_SIGNED_NAME_LENGTH bounds the whole path at 4096 bytes, on top of the limit on each
    // part.
    if (path.empty() || path.size() > 4 * MAX_SIGNED_NAME_LENGTH) {
        return false;
    }
    size_t start = 0;
    while (true) {
        const size_t end = path.find('/', start);
        const std::string_view part = path.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // An empty part from a leading, trailing or doubled '/' fails IsSignableName, so "/a",
        // "a/" and "a//b" are refused.
        if (!IsSignableName(part) || part == "." || part == "..") {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

}  // namespace

bool IsSignableName(std::string_view name) {
    if (name.empty() || name.size() > MAX_SIGNED_NAME_LENGTH) {
        return false;
    }
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Without '/', a name stays a single path part.
        if (byte < 0x20 || byte == 0x7F || c == '/') {
            return false;
        }
    }
    return true;
}

// Each line ends with a line feed and the signature line is left out, so the result is exactly the
// bytes before the signature line of a formatted file; the version line appears only in firmware
// statements.
std::string SignedText(const SignatureStatement& statement) {
    const bool firmware = statement.Of == SignatureStatement::Kind::Firmware;
    std::string text = firmware ? FIRMWARE_SIGNATURE_HEADER : MANIFEST_SIGNATURE_HEADER;
    text += "\nfile " + statement.File + "\nsha256 " + statement.Sha256 + "\n";
    if (firmware) {
        text += "version " + statement.Version + "\n";
    }
    text += "key " + statement.KeyId + "\n";
    return text;
}

std::string FormatSignatureFile(const SignatureStatement& statement) {
    return SignedText(statement) + "signature " + Base64Encode(statement.Signature) + "\n";
}

bool ParseSignatureFile(std::string_view text, SignatureStatement& statement, std::string& error) {
    // Reset first, so a successful parse never keeps fields from an earlier statement.
    statement = SignatureStatement();
    if (text.size() > MAX_SIGNATURE_FILE_SIZE) {
        error = "larger than any signature (" + std::to_string(text.size()) + " bytes, at most " +
                std::to_string(MAX_SIGNATURE_FILE_SIZE) + ")";
        return false;
    }
    if (text.empty()) {
        error = "the file is empty";
        return false;
    }
    std::vector<std::string_view> lines;
    if (!SplitLines(text, lines, error)) {
        return false;
    }
    if (lines[0] == FIRMWARE_SIGNATURE_HEADER) {
        statement.Of = SignatureStatement::Kind::Firmware;
    } else if (lines[0] == MANIFEST_SIGNATURE_HEADER) {
        statement.Of = SignatureStatement::Kind::Manifest;
    } else {
        // Both prefixes are 26 bytes including their trailing blank, so a known header with
        // another version number gets its own message.
        error = lines[0].substr(0, 26) == "ostrel-firmware-signature " ||
                        lines[0].substr(0, 26) == "ostrel-manifest-signature "
                    ? LineError(1, "a signature of another format version")
                    : LineError(1, "not an ostrel firmware signature");
        return false;
    }
    const bool firmware = statement.Of == SignatureStatement::Kind::Firmware;
    // Header, file, sha256, version, key and signature make 6 lines, or 5 for a manifest
    // statement, which has no version line; checking the count here makes the fixed indexes below
    // valid.
    const size_t expected = firmware ? 6 : 5;
    if (lines.size() != expected) {
        error = "the signature has " + std::to_string(lines.size()) + " lines, not " +
                std::to_string(expected) + " (it is cut short or has lines added)";
        return false;
    }
    size_t number = 2;
    if (!Field(lines[1], number, "file", statement.File, error)) {
        return false;
    }
    if (!IsSignableName(statement.File)) {
        error = LineError(number, "the file name is empty, too long or holds a '/'");
        return false;
    }
    ++number;
    if (!Field(lines[2], number, "sha256", statement.Sha256, error)) {
        return false;
    }
    if (!IsLowerHex(statement.Sha256, 64)) {
        error = LineError(number, "the sha256 is not 64 lowercase hexadecimal digits");
        return false;
    }
    if (firmware) {
        ++number;
        if (!Field(lines[3], number, "version", statement.Version, error)) {
            return false;
        }
        if (!IsVersion(statement.Version)) {
            error = LineError(number, "the version is not A.B.C.D");
            return false;
        }
    }
    // `number` is now 4 for a manifest statement and 5 for firmware, so lines[number - 1] picks
    // the key line in either layout.
    ++number;
    if (!Field(lines[number - 1], number, "key", statement.KeyId, error)) {
        return false;
    }
    if (!IsLowerHex(statement.KeyId, 2 * KEY_ID_BYTES)) {
        error = LineError(number, "the key id is not " + std::to_string(2 * KEY_ID_BYTES) +
                                      " lowercase hexadecimal digits");
        return false;
    }
    ++number;
    std::string encoded;
    if (!Field(lines[number - 1], number, "signature", encoded, error)) {
        return false;
    }
    // Base64Decode is strict, and any decoded length other than 64 is refused as well.
    if (!Base64Decode(encoded, statement.Signature) ||
        statement.Signature.size() != ED25519_SIGNATURE_SIZE) {
        error = LineError(number, "the signature is not " + std::to_string(ED25519_SIGNATURE_SIZE) +
                                      " bytes in base64");
        return false;
    }
    return true;
}

// Entries are written in the given order with no checks; each line is the hash, one blank and the
// path.
std::string FormatManifest(const std::vector<ManifestEntry>& entries) {
    std::string text = std::string(MANIFEST_HEADER) + "\n";
    for (const auto& entry : entries) {
        text += "file " + entry.Sha256 + " " + entry.Path + "\n";
    }
    return text;
}

namespace {

bool ReadManifest(std::string_view text, std::vector<ManifestEntry>& entries, std::string& error) {
    if (text.size() > MAX_MANIFEST_FILE_SIZE) {
        error = "larger than any manifest (" + std::to_string(text.size()) + " bytes, at most " +
                std::to_string(MAX_MANIFEST_FILE_SIZE) + ")";
        return false;
    }
    std::vector<std::string_view> lines;
    if (!SplitLines(text, lines, error)) {
        return false;
    }
    if (lines.empty() || lines[0] != MANIFEST_HEADER) {
        error = LineError(1, "not an ostrel firmware manifest");
        return false;
    }
    // The header line is not an entry, so up to MAX_MANIFEST_ENTRIES file lines are allowed; a
    // manifest with only the header lists no files and is accepted.
    if (lines.size() - 1 > MAX_MANIFEST_ENTRIES) {
        error = "more than " + std::to_string(MAX_MANIFEST_ENTRIES) + " files listed";
        return false;
    }
    std::set<std::string> seen;
    for (size_t i = 1; i < lines.size(); ++i) {
        const size_t number = i + 1;
        std::string rest;
        if (!Field(lines[i], number, "file", rest, error)) {
            return false;
        }
        ManifestEntry entry;
        // The hash ends at the first blank, so the path after it may itself hold blanks.
        const size_t blank = rest.find(' ');
        entry.Sha256 = rest.substr(0, blank);
        if (blank == std::string::npos || !IsLowerHex(entry.Sha256, 64)) {
            error = LineError(number, "the sha256 is not 64 lowercase hexadecimal digits");
            return false;
        }
        entry.Path = rest.substr(blank + 1);
        if (!IsRelativePath(entry.Path)) {
            error = LineError(number, "the path is not relative to the manifest's folder");
            return false;
        }
        // Paths are compared as exact strings.
        if (!seen.insert(entry.Path).second) {
            error = LineError(number, entry.Path + " is listed twice");
            return false;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

}  // namespace

bool ParseManifest(std::string_view text, std::vector<ManifestEntry>& entries, std::string& error) {
    entries.clear();
    // ReadManifest appends as it goes, so the list is cleared again on failure.
    if (!ReadManifest(text, entries, error)) {
        entries.clear();
        return false;
    }
    return true;
}

}  // namespace ostrel
