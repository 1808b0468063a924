// File: ui/frame/project_files.h
//
// The project file behind the document, as the File menu and the way out use it: the
// desktop program implements it over the application object (which keeps the recent-file
// list); tests over a document of their own.
//
// User-interface thread only.
#pragma once

#include <filesystem>
#include <vector>

namespace torvik::ui {

class IProjectFiles {
public:
    virtual ~IProjectFiles() = default;
    // Empties the document for a new, untitled project.
    virtual void New() = 0;
    // Opens `path` into the document and records it in the recent-file list. A file that
    // cannot be opened is reported to the operator and leaves an empty document.
    virtual void Open(const std::filesystem::path& path) = 0;
    // Writes the project to `path`, which becomes the current file; false when it could not
    // be written (the operator has been told).
    virtual bool Save(const std::filesystem::path& path) = 0;
    // The open project's file; empty for an untitled project.
    virtual std::filesystem::path CurrentFile() const = 0;
    // The recent-file list, most recent first.
    virtual std::vector<std::filesystem::path> RecentFiles() const = 0;
};

}  // namespace torvik::ui
