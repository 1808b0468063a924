/*
 * Exercises the mapping from a request path to a file below a root folder, and the reply built
 * from it, on a real directory tree with symbolic links. The fixture lays out that tree, with one
 * file just outside the root, and the tests ask for paths that must be served or refused. Content
 * types are checked apart from this, from file names alone.
 */
#include "web/static_files.h"

#include <gtest/gtest.h>

#include "http_test_client.h"
#include "web_test_support.h"

namespace torvik::web {
namespace {

namespace fs = std::filesystem;

class StaticFilesTest : public ::testing::Test {
protected:
    StaticFilesTest() {
        m_folder.Write("secret.txt", "outside");
        m_folder.Write("www/index.html", "<html>start</html>");
        m_folder.Write("www/docs/index.html", "<html>docs</html>");
        m_folder.Write("www/docs/a b.txt", "spaced");
        fs::create_symlink(m_folder.path() / "secret.txt", m_folder.path() / "www/link-out.txt");
        fs::create_symlink(m_folder.path(), m_folder.path() / "www/up");
        fs::create_symlink(m_folder.path() / "www/index.html",
                           m_folder.path() / "www/link-in.html");
    }

    // The root is www and not the scratch folder itself, so secret.txt really exists one level
    // above it. A path that climbed or followed a link out would find a file, and a refusal
    // therefore shows more than a missing target.
    StaticFiles Files() const { return StaticFiles(m_folder.path() / "www", "index.html"); }

    testing::ScratchFolder m_folder;
};

TEST_F(StaticFilesTest, ServesFilesInsideTheRoot) {
    struct Case {
        const char* path;
        const char* content;
    };
    const Case cases[] = {
        {"/index.html", "<html>start</html>"},
        {"/docs/", "<html>docs</html>"},  // a folder gives its default page
        {"/docs", "<html>docs</html>"},
        {"/docs/a b.txt", "spaced"},
        {"//docs/./index.html", "<html>docs</html>"},
        {"/link-in.html", "<html>start</html>"},  // a link that stays inside is followed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string reply = Files().Serve(c.path).bytes;
        EXPECT_EQ(testing::StatusLine(reply), "HTTP/1.0 200 OK");
        EXPECT_EQ(testing::Body(reply), c.content);
    }
}

TEST_F(StaticFilesTest, RefusesEveryPathThatLeavesTheRoot) {
    const char* const refused[] = {
        "/../secret.txt",          // parent segment
        "/docs/../../secret.txt",  // parent segment after a real folder
        "/docs/..",                // even one that would stay inside
        "/link-out.txt",           // symbolic link to a file outside
        "/up/secret.txt",          // symbolic link to a folder outside
        "/..\\secret.txt",         // back-slash
        "/missing.html",
    };
    for (const char* path : refused) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(Files().Resolve(path).has_value());
        EXPECT_EQ(testing::StatusLine(Files().Serve(path).bytes),
                  "HTTP/1.1 404 Site or Page Not Found");
    }
    // The length is given because the literal holds a NUL: 11 characters of "/index.html", the NUL
    // and 4 of ".txt" make 16. Without it the view would end at the NUL and name a page that
    // exists.
    EXPECT_FALSE(Files().Resolve(std::string_view("/index.html\0.txt", 16)).has_value());
}

TEST_F(StaticFilesTest, AMissingRootServesNothing) {
    const StaticFiles none(m_folder.path() / "no-such-folder", "index.html");
    EXPECT_FALSE(none.Resolve("/index.html").has_value());
}

TEST(StaticFileTypes, ContentTypeByExtension) {
    // The name need not exist on disk. Upper case in the extension makes no difference, and a name
    // without one counts as plain text.
    EXPECT_EQ(ContentTypeFor("a/OpcXML-Da.wsdl"), "text/xml");
    EXPECT_EQ(ContentTypeFor("INDEX.HTML"), "text/html");
    EXPECT_EQ(ContentTypeFor("logo.png"), "image/png");
    EXPECT_EQ(ContentTypeFor("README"), "text/plain");
}

}  // namespace
}  // namespace torvik::web
