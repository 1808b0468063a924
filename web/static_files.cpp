/*
 * Maps decoded URL paths to files below one root folder and builds the replies for them. Serve
 * asks Resolve for a file, reads it whole and labels it by its extension. Resolve works in two
 * stages: the path text is checked segment by segment, then the path found on disk is compared
 * with the root. Every failure ends in the same 404 page, so a client cannot tell a refused path
 * from a missing file.
 */
#include "web/static_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "web/http_replies.h"

namespace torvik::web {
namespace {

namespace fs = std::filesystem;

// fs::canonical needs an existing path, so an empty result also stands for a path that does not
// exist.
fs::path CanonicalOrEmpty(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    return error ? fs::path() : canonical;
}

// Compares whole path components, not characters. With the root /srv/www, /srv/www/a is inside,
// but /srv/www2/a is not, since "www2" differs from "www". Both paths must be canonical.
bool IsInside(const fs::path& candidate, const fs::path& root) {
    const auto [rootEnd, candidateIt] =
        std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
    return rootEnd == root.end();
}

// The root-relative path of `decodedPath`, or nullopt when a segment could leave the root.
std::optional<fs::path> RelativePathOf(std::string_view decodedPath) {
    if (decodedPath.find('\0') != std::string_view::npos ||
        decodedPath.find('\\') != std::string_view::npos) {
        return std::nullopt;
    }
    fs::path relative;
    std::size_t start = 0;
    while (start <= decodedPath.size()) {
        // Without a further slash, find gives npos and min turns it into the end of the text, so
        // the last segment is handled like the others.
        const std::size_t end = std::min(decodedPath.find('/', start), decodedPath.size());
        const std::string_view segment = decodedPath.substr(start, end - start);
        if (segment == "..") {
            return std::nullopt;
        }
        // Dropping empty segments turns "/a//b" into "a/b". It also keeps the leading slash out of
        // the result, as an absolute path would replace the root when joined to it.
        if (!segment.empty() && segment != ".") {
            relative /= std::string(segment);
        }
        start = end + 1;
    }
    return relative;
}

std::optional<std::string> ReadWholeFile(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << stream.rdbuf();
    // An empty file sets the fail state of `content`, not of `stream`, so it is served as an empty
    // text.
    if (stream.bad()) {
        return std::nullopt;
    }
    return std::move(content).str();
}

}  // namespace

StaticFiles::StaticFiles(fs::path webRoot, std::string defaultPage)
    : m_root(CanonicalOrEmpty(webRoot)), m_defaultPage(std::move(defaultPage)) {}

std::optional<fs::path> StaticFiles::Resolve(std::string_view decodedPath) const {
    const std::optional<fs::path> relative = RelativePathOf(decodedPath);
    if (m_root.empty() || !relative) {
        return std::nullopt;
    }
    fs::path candidate = m_root / *relative;
    std::error_code error;
    // The default page is added before the canonical check, so it goes through the same tests as a
    // file named directly.
    if (fs::is_directory(candidate, error)) {
        candidate /= m_defaultPage;
    }
    // Symbolic links are resolved before the check, so one that leads out is refused.
    const fs::path canonical = CanonicalOrEmpty(candidate);
    if (canonical.empty() || !IsInside(canonical, m_root) ||
        !fs::is_regular_file(canonical, error)) {
        return std::nullopt;
    }
    return canonical;
}

HttpResponse StaticFiles::Serve(std::string_view decodedPath) const {
    const std::optional<fs::path> file = Resolve(decodedPath);
    std::optional<std::string> content;
    if (file) {
        content = ReadWholeFile(*file);
    }
    if (!content) {
        return ErrorPage(404, L"Cannot open URL");
    }
    return FileReply(std::move(*content), ContentTypeFor(*file));
}

std::string_view ContentTypeFor(const fs::path& file) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes = {{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".css", "text/css"},
        {".js", "application/javascript"},
        {".xml", "text/xml"},
        {".wsdl", "text/xml"},
        {".xsd", "text/xml"},
        {".txt", "text/plain"},
        {".png", "image/png"},
        {".gif", "image/gif"},
        {".jpg", "image/jpeg"},
        {".ico", "image/x-icon"},
    }};
    std::string extension = file.extension().string();
    // ".HTML" and ".html" get the same type. The cast to unsigned char matters because tolower is
    // undefined for negative values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [known, type] : kTypes) {
        if (extension == known) {
            return type;
        }
    }
    return "text/plain";
}

}  // namespace torvik::web
