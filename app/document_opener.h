#pragma once

// Every way of opening a document ends in OpenDocumentFile: the Open command, the recent
// files, the command line and dropped files.

#include <functional>
#include <string>
#include <vector>

class TMDIChild;

// Opens the file in a window, or brings forward the window that shows it already. Every failure
// is shown in a box captioned "Error opening file"; nothing is thrown.
void OpenDocumentFile(const std::string& path);

// The open document window showing this file (TQuorState::FindWindowByPath).
TMDIChild* FindDocumentWindowByPath(const std::string& path);

// Brings the window to the front and makes it active, restoring it when minimised.
void BringDocumentWindowForward(TMDIChild* window);

// The command line: no parameters runs newDocument; otherwise every parameter that names an
// entry of the file system is opened (the others are skipped silently), then arrange runs.
void OpenCommandLineFiles(const std::vector<std::string>& parameters,
                          const std::function<void()>& newDocument,
                          const std::function<void()>& arrange);
