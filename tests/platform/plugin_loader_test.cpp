/*
 * Runs LoadPlugins over folders that the tests fill themselves, and checks both the report it
 * returns and what ends up in the process-wide ClassRegistry. Load remembers the plug-ins that
 * were taken, and TearDown uses their cookies to unregister the classes, so a probe class from one
 * test is gone when the next begins. Tests therefore go through Load and do not call LoadPlugins
 * themselves. The cases follow a working plug-in from ProgID to object, then cover libraries that
 * fail at different stages, a duplicate class and a folder that is absent or not given.
 */
#include "platform/com/plugin_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugin/test_plugin_api.h"

namespace torvik::com {
namespace {

namespace fs = std::filesystem;
using testplugin::IPluginProbe;
using testplugin::kProbeCategory;
using testplugin::kProbeClsid;

// A plug-in folder of the test's own, filled with copies of the built test libraries.
class PluginLoaderTest : public testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so tests running at once in separate processes do
        // not share a folder. Leftovers of an aborted run are removed first, or their libraries
        // would be loaded too.
        folder = fs::path(testing::TempDir()) /
                 ("plugins-" +
                  std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        // Each cookie must still be valid here, so a test that unregisters a class itself would
        // fail at this point.
        for (const LoadedPlugin& plugin : loaded) {
            for (ClassCookie cookie : plugin.classes) {
                EXPECT_EQ(ClassRegistry::Instance().UnregisterClass(cookie), S_OK);
            }
        }
        fs::remove_all(folder);
    }
    void AddLibrary(const std::string& name) {
        fs::copy_file(fs::path(TORVIK_TEST_PLUGIN_DIR) / (name + ".so"), folder / (name + ".so"));
    }
    void AddFile(const std::string& name, const std::string& content) {
        // The temporary stream closes at the end of the statement, so the content is written
        // before Load looks at the folder.
        std::ofstream(folder / name) << content;
    }
    PluginLoadReport Load(const fs::path& from) {
        PluginLoadReport report = LoadPlugins(from, ClassRegistry::Instance());
        // Results are appended because a test may load more than once and TearDown needs the
        // cookies of every call.
        loaded.insert(loaded.end(), report.loaded.begin(), report.loaded.end());
        return report;
    }

    fs::path folder;
    std::vector<LoadedPlugin> loaded;
};

TEST_F(PluginLoaderTest, LoadedPluginServesItsClass) {
    AddLibrary("probe_plugin");
    const PluginLoadReport report = Load(folder);
    EXPECT_TRUE(report.failures.empty());
    ASSERT_EQ(report.loaded.size(), 1u);
    EXPECT_EQ(report.loaded[0].path, folder / "probe_plugin.so");
    EXPECT_EQ(report.loaded[0].classes.size(), 1u);

    CLSID clsid;
    // The plug-in registered this version-independent ProgID as "Test.Probe", so the lookup has to
    // ignore case.
    ASSERT_EQ(CLSIDFromProgID(L"test.probe", &clsid), S_OK);
    EXPECT_EQ(clsid, kProbeClsid);
    ComPtr<IPluginProbe> probe;
    // The object is created after LoadPlugins has returned, so the library must have stayed
    // loaded. The pointer is released when the test body ends, before TearDown unregisters the
    // class.
    ASSERT_EQ(CoCreateInstance(kProbeClsid, nullptr, CLSCTX_SERVER, IPluginProbe::kIid,
                               probe.ReleaseAndGetVoidAddress()),
              S_OK);
    EXPECT_EQ(probe->Answer(), testplugin::kProbeAnswer);
    EXPECT_EQ(ClassRegistry::Instance().CategoryDescription(kProbeCategory), L"Test Probes");
    const std::vector<ProgIdKey> keys = ClassRegistry::Instance().ProgIdKeys();
    // The registry is shared by the process and may hold other names, so the key is looked up by
    // name and not by position.
    const auto key = std::find_if(keys.begin(), keys.end(),
                                  [](const ProgIdKey& k) { return k.name == L"Test.Probe.1"; });
    ASSERT_NE(key, keys.end());
    EXPECT_EQ(key->subkeys, std::vector<std::wstring>{L"OPC"});
    const std::vector<CATID> probes{kProbeCategory};
    EXPECT_EQ(ClassRegistry::Instance().ClassesOfCategories(&probes, nullptr),
              std::vector<CLSID>{kProbeClsid});
}

TEST_F(PluginLoaderTest, ReportsEveryLibraryThatCannotServe) {
    AddFile("broken.so", "not an ELF file");
    AddLibrary("future_plugin");
    AddLibrary("not_a_plugin");
    AddLibrary("refusing_plugin");
    AddFile("readme.txt", "ignored: not a shared object");
    fs::create_directory(folder / "nested.so");  // a folder, not a library

    const PluginLoadReport report = Load(folder);
    EXPECT_TRUE(report.loaded.empty());
    // Rows are in file name order and compared by position, so the loader must report in that
    // order, whatever order the file system lists. Of the six entries in the folder, readme.txt
    // and nested.so give no failure, which leaves four.
    const struct {
        const char* file;
        HRESULT hr;
        const wchar_t* reasonPart;
    } expected[] = {
        {"broken.so", HRESULT_FROM_WIN32(126), L"broken.so"},  // dlerror names the file
        {"future_plugin.so", kPluginApiMismatch, L"version"},
        {"not_a_plugin.so", HRESULT_FROM_WIN32(127), L"TorvikRegisterPlugin"},
        {"refusing_plugin.so", E_FAIL, L"E_FAIL"},
    };
    // A wrong count stops the test here, before the loop could index past the end of failures.
    ASSERT_EQ(report.failures.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].file);
        EXPECT_EQ(report.failures[i].path, folder / expected[i].file);
        EXPECT_EQ(report.failures[i].hr, expected[i].hr);
        EXPECT_NE(report.failures[i].reason.find(expected[i].reasonPart), std::wstring::npos)
            << testing::PrintToString(report.failures[i].reason);
    }
    // What the refusing plug-in offered before it refused was not taken.
    EXPECT_FALSE(ClassRegistry::Instance().FindClass(kProbeClsid).has_value());
}

TEST_F(PluginLoaderTest, SecondCopyOfAClassIsReportedAndTheFirstKeepsWorking) {
    AddLibrary("probe_plugin");
    ASSERT_EQ(Load(folder).loaded.size(), 1u);
    // The same folder offers the same class and ProgIDs again. The refused copy adds nothing to
    // the loaded list, so TearDown unregisters the class once.
    const PluginLoadReport again = Load(folder);
    EXPECT_TRUE(again.loaded.empty());
    ASSERT_EQ(again.failures.size(), 1u);
    EXPECT_EQ(again.failures[0].hr, E_INVALIDARG);
    EXPECT_NE(again.failures[0].reason.find(L"Test.Probe.1"), std::wstring::npos);

    // Turning the second copy away must neither remove the first one's class nor unload the code
    // behind it.
    ComPtr<IPluginProbe> probe;
    ASSERT_EQ(CoCreateInstance(kProbeClsid, nullptr, CLSCTX_SERVER, IPluginProbe::kIid,
                               probe.ReleaseAndGetVoidAddress()),
              S_OK);
    EXPECT_EQ(probe->Answer(), testplugin::kProbeAnswer);
}

TEST_F(PluginLoaderTest, MissingFolderIsOneFailureAndNoFolderIsNothing) {
    const PluginLoadReport missing = Load(folder / "absent");
    ASSERT_EQ(missing.failures.size(), 1u);
    EXPECT_EQ(missing.failures[0].path, folder / "absent");
    EXPECT_EQ(missing.failures[0].hr, HRESULT_FROM_WIN32(3));
    EXPECT_TRUE(missing.loaded.empty());

    const PluginLoadReport none = Load(fs::path());
    EXPECT_TRUE(none.failures.empty());
    EXPECT_TRUE(none.loaded.empty());
}

}  // namespace
}  // namespace torvik::com
