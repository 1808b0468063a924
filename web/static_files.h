// File: web/static_files.h
//
// Static files of the web root. A URL path names a file only when every part of it stays
// inside the root: ".." segments (also when they arrive percent-encoded, since paths are
// decoded before they get here), back-slashes, NUL bytes and symbolic links that lead out of
// the root are refused, so no file outside the root is ever opened.
//
//   StaticFiles files(programFolder / "www", "index.html");
//   std::optional<HttpResponse> reply = files.Serve("/OpcXML-Da.wsdl");
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "web/http_request.h"

namespace torvik::web {

class StaticFiles {
public:
    // `defaultPage` is served for a URL that names a folder of the root.
    StaticFiles(std::filesystem::path webRoot, std::string defaultPage);

    // The file `decodedPath` names, as a canonical path inside the root; nullopt when the
    // path leaves the root, names nothing or names no regular file.
    std::optional<std::filesystem::path> Resolve(std::string_view decodedPath) const;

    // The file's reply, or the 404 error page when `Resolve` refuses the path or the file
    // cannot be read.
    HttpResponse Serve(std::string_view decodedPath) const;

private:
    std::filesystem::path m_root;  // canonical; empty when the root does not exist
    std::string m_defaultPage;
};

// The Content-Type for a file name by its extension; "text/plain" for unknown ones.
std::string_view ContentTypeFor(const std::filesystem::path& file);

}  // namespace torvik::web
