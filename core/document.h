#pragma once

// The document base and the kinds of files the program knows.
//
// Every document derives from TWinData: the path of its file, its display name, whether it is
// saved, its number among unsaved documents of its kind, its own copy of the algorithm
// settings, and a plain pointer to the window that shows it. The record reaches no global
// state: whoever makes a document gives it the settings to copy, and whoever asks for a title
// gives it the registry that numbers unsaved documents. hfile and hFileInfo tell whether a
// file exists and which kind of file a path names by its lower-cased extension.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/file_replace.h"
#include "core/serial.h"
#include "core/shared_ptr.h"

class halgdat;

// The window that shows a document. The window layer derives from it; the data core only
// compares and hands on the pointer.
class TDocumentWindow {
public:
    virtual ~TDocumentWindow() = default;
};

// Document kinds (TWinData::Kind). Kind 4 is not used.
constexpr uint8_t WavDataKind = 1;
constexpr uint8_t MidDataKind = 2;
constexpr uint8_t GSDataKind = 3;
constexpr uint8_t NEDataKind = 5;

class TWinData;

// Numbers unsaved documents of one kind apart (the open-document registry does).
class TDocumentNumbers {
public:
    virtual ~TDocumentNumbers() = default;
    // The number the document is to show.
    virtual uint32_t NextDocumentNumber(const TWinData& document) const = 0;
};

class TWinData : public TSerial {
public:
    // An empty document: no path, not saved, number 0, default settings. The creators of the
    // documents layer give every new document a copy of the program's settings instead.
    TWinData();
    ~TWinData() override;

    // The "TWinData" record (version 0): name, number, path and the settings field. Reading
    // replaces the settings copy and sets Saved when the path is not empty; Window is untouched.
    void Read(TBaseStream& s) override;
    void Write(TBaseStream& s) override;

    virtual uint8_t Kind() const = 0;
    // Without a dot.
    virtual std::string DefaultExtension() const = 0;
    virtual void SaveToFile(const std::string& path) = 0;

    // Path as given; name = its file name without extension; number 0; saved; and the file now
    // at the path remembered as the document's (it was just read or written).
    void SetPath(const std::string& path);
    // True when the file at the path is no longer the one the document was read from or last
    // saved to (another file took its place, or it changed since), so that a save would replace
    // what someone else put there. False for a file that is gone, or when none was remembered.
    bool FileChangedOnDisk() const { return FileChangedSince(FileOnDisk, Path); }
    // The path when there is one. Otherwise the number is first renewed from the registry
    // (OpenDocuments(), or null: the document is alone and keeps its number or takes 1) and
    // kept, and the title reads Unsaved "<name>.<extension>" #<number>.
    std::string Title(const TDocumentNumbers* registry);

    std::string Path;
    std::string Name;
    uint8_t Saved = 0;
    uint32_t Number = 0;
    TPtr<halgdat> AlgData; // private copy; may be null after reading a record that holds none
    TDocumentWindow* Window = nullptr; // not owned, never stored
    TFileIdentity FileOnDisk;          // never stored

protected:
    TWinData(const TWinData&);
    TWinData& operator=(const TWinData&);
};

// The question a save asks before it replaces a file changed on disk (FileChangedOnDisk).
std::string ChangedOnDiskQuestion(const std::string& path);

// The parts of a path: the drive (always empty here), the folder with its trailing '/', the
// file name without extension and the extension from the last dot of the file name on (with
// the dot). Only '/' separates; missing parts are empty.
struct TPathParts {
    std::string Drive;
    std::string Folder;
    std::string Name;
    std::string Extension;
};
TPathParts SplitPath(const std::string& path);

// A file name holder.
class hfile {
public:
    hfile() = default;
    explicit hfile(std::string path) : Path(std::move(path)) {}
    // True when the file system has an entry for the path; false on any error.
    bool Exists() const;

    std::string Path;
};

// File kinds by extension, a numbering apart from the document kinds.
constexpr int32_t UnknownFileKind = 0;
constexpr int32_t MidiFileKind = 1; // MidiFileExtensions
constexpr int32_t GSFileKind = 2;   // ".gs"
constexpr int32_t NTFileKind = 3;   // ".nt"
constexpr int32_t NEFileKind = 4;   // ".vqe"
constexpr int32_t SCEFileKind = 5;  // ".sce"

// The extensions of Standard MIDI Files (with the dot, lower case), for the kind, the file
// dialogs' filters and the desktop's file types. The first is the one the program writes.
inline constexpr std::array<std::string_view, 4> MidiFileExtensions = {".mid", ".midi", ".kar",
                                                                       ".rmi"};

class hFileInfo {
public:
    explicit hFileInfo(const hfile& file);
    // The kind for an extension with its dot; letter case does not matter.
    static int32_t ClassifyFileByExtension(const std::string& extension);

    int32_t Kind = UnknownFileKind;
    std::string Path;
};
