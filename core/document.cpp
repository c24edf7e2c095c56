/*
 * Reads, writes and titles the document record, and splits paths so that display names and file
 * kinds rest on the same rule. SetPath ties a record to a file by taking name and identity from
 * the path, so it has to come after that file was read or written. Title gives out a number only
 * while the path is empty.
 */
#include "core/document.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "core/algorithm_settings.h"

TWinData::TWinData() : AlgData(TPtr<halgdat>::Make()) {}

TWinData::~TWinData() = default;

TWinData::TWinData(const TWinData&) = default;

TWinData& TWinData::operator=(const TWinData&) = default;

void TWinData::Read(TBaseStream& s) {
    ReadSignature(s, "TWinData");
    ReadVersion(s, 0);
    ReadString(s, Name);
    ReadUInt32(s, Number);
    ReadString(s, Path);
    ReadPtr(s, AlgData, "halgdat");
    Saved = Path.empty() ? 0 : 1;
}

// The fields go out in the order Read takes them. Saved is not stored, since Read derives it from
// the path.
void TWinData::Write(TBaseStream& s) {
    WriteSignature(s, "TWinData");
    WriteVersion(s, 0);
    WriteString(s, Name);
    WriteUInt32(s, Number);
    WriteString(s, Path);
    WritePtr(s, AlgData, "halgdat");
}

void TWinData::SetPath(const std::string& path) {
    Path = path;
    Name = SplitPath(path).Name;
    Number = 0;
    Saved = 1;
    FileOnDisk = FileIdentityOf(path);
}

std::string ChangedOnDiskQuestion(const std::string& path) {
    return path + " has been changed by another program since it was opened. Overwrite it?";
}

std::string TWinData::Title(const TDocumentNumbers* registry) {
    if (!Path.empty()) return Path;
    // Without a registry the document is alone: it keeps a number it has, or takes 1.
    if (registry)
        Number = registry->NextDocumentNumber(*this);
    else if (Number == 0)
        Number = 1;
    return "Unsaved \"" + Name + "." + DefaultExtension() + "\" #" + std::to_string(Number);
}

// The folder is cut off first, so a dot in a folder name does not count: "/a/b.c/song.tar.mid"
// gives "/a/b.c/", "song.tar" and ".mid". A file called ".mid" has an empty name and the extension
// ".mid".
TPathParts SplitPath(const std::string& path) {
    TPathParts parts;
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    parts.Folder = path.substr(0, nameStart);
    const std::string file = path.substr(nameStart);
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos) {
        parts.Name = file;
    } else {
        parts.Name = file.substr(0, dot);
        parts.Extension = file.substr(dot);
    }
    return parts;
}

bool hfile::Exists() const {
    if (Path.empty()) return false;
    std::error_code ec;
    // With the error code passed in, a failure gives false instead of an exception.
    return std::filesystem::exists(Path, ec);
}

hFileInfo::hFileInfo(const hfile& file) : Path(file.Path) {
    Kind = ClassifyFileByExtension(SplitPath(Path).Extension);
}

int32_t hFileInfo::ClassifyFileByExtension(const std::string& extension) {
    std::string ext = extension;
    // tolower is undefined for negative values, which a plain char can hold, hence the cast.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string_view midi : MidiFileExtensions)
        if (ext == midi) return MidiFileKind;
    if (ext == ".gs") return GSFileKind;
    if (ext == ".nt") return NTFileKind;
    if (ext == ".vqe") return NEFileKind;
    if (ext == ".sce") return SCEFileKind;
    return UnknownFileKind;
}
