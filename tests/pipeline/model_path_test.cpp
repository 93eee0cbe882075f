// The model file is looked for next to the executable, never in the working directory.
#include "pipeline/model_path.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "pipeline/renderer.hpp"

namespace {

struct PathCase {
    const char* executable;
    const char* model;
};

TEST(ModelPath, TakesThePlaceOfTheExecutablesFileName) {
    // Only the last path component may change: the root slash, a dot in a directory name, an
    // extension and a space each have a case.
    const PathCase cases[] = {
        {"/opt/show/demo", "/opt/show/brel-harrowen-2026.glb"},
        {"/demo", "/brel-harrowen-2026.glb"},
        {"/opt/show.d/demo.bin", "/opt/show.d/brel-harrowen-2026.glb"},
        {"/home/a b/x/show", "/home/a b/x/brel-harrowen-2026.glb"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.executable);
        EXPECT_EQ(model_path_for(c.executable), std::filesystem::path{c.model});
    }
}

// Restores the working directory whatever the test does.
class WorkingDirectory {
  public:
    WorkingDirectory() : saved_(std::filesystem::current_path()) {}
    // The working directory belongs to the whole process, so without this the tests that run later
    // would start in the temporary directory.
    ~WorkingDirectory() { std::filesystem::current_path(saved_); }

  private:
    std::filesystem::path saved_;
};

TEST(ModelPath, LiesBesideTheRunningTestProgramWhateverTheWorkingDirectory) {
    // Must be constructed before the directory changes, as it saves the one current at that
    // moment.
    WorkingDirectory restore;
    // Asked once on each side of the change: a path resolved against the working directory would
    // differ.
    const std::filesystem::path before = model_path();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    const std::filesystem::path after = model_path();

    EXPECT_EQ(before, after);
    EXPECT_TRUE(after.is_absolute());
    EXPECT_EQ(after.filename(), MODEL_FILE_NAME);
    // Finding the test program's own file there shows that this is the executable's directory, so
    // the name must follow the build target's.
    EXPECT_TRUE(std::filesystem::exists(after.parent_path() / "pipeline_unit_tests"));
}

} // namespace
