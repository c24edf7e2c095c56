#pragma once
// Named presets of one settings record: files "<folder>/<name>.<extension>" in a folder below
// the application-data folder, made and seeded from the same-named folder beside the program the
// first time it is missing. No widgets: the preset frame shows and asks, this decides.

#include <string>
#include <vector>

class TSerial;

class TPresetStore {
public:
    // folder := the application-data folder + subfolder (e.g. "/Cantabel/Tavo MIDI Editor 1.32/
    // NE Color Scheme"), with a trailing '/'. When it is missing it is created and filled from
    // the program folder's folder of the subfolder's last name (recursively; nothing is ever
    // overwritten). When it cannot be created the current folder serves, unseeded.
    void SetFolder(const std::string& subfolder);
    const std::string& Folder() const { return FFolder; }
    // The extension without a dot ("vqec").
    void SetExtension(const std::string& extension) { FExtension = extension; }
    const std::string& Extension() const { return FExtension; }

    // The preset names (file names without the extension) of the regular files whose extension
    // is exactly the preset extension, sorted by name. Nothing while folder or extension is empty.
    std::vector<std::string> List() const;
    // folder + the name with its extension replaced by the preset extension ("a.b" -> "a.vqec").
    std::string PathOfName(const std::string& name) const;

private:
    std::string FFolder;
    std::string FExtension;
};

// The path with what follows the last dot of its file-name part replaced by the extension (with
// a leading dot); the extension appended when there is no dot.
std::string ChangeFileExtension(const std::string& path, const std::string& extensionWithDot);
// The file-name part of the path, without the extension.
std::string PresetNameOfPath(const std::string& path);

// False when the file-name part of the path starts with "." (an empty preset name gives one).
bool IsValidPresetFileName(const std::string& path);
// False for a name with a path separator ("/" or "\"), which would leave the preset folder.
bool IsSafePresetName(const std::string& name);
// The text of the refusal: the path in double quotes and " is not a valid filename.".
std::string InvalidPresetFileNameText(const std::string& path);

// Reads the record from the file in place; when reading fails the record gets back the values
// it had before (it is written to memory first) and text holds the reader's error.
bool LoadPresetInto(const std::string& path, TSerial& record, std::string& text);
