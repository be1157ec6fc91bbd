// What the program maps at start: the heavy engines load when first used, not with the program.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

// The loader's list of the program's libraries (LD_TRACE_LOADED_OBJECTS: it lists and stops).
std::string librariesAtStart() {
    std::string out;
    std::FILE* p = ::popen("LD_TRACE_LOADED_OBJECTS=1 " UMBRASCOPE_BIN, "r");
    if (!p) return out;
    std::array<char, 4096> buf{};
    while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    ::pclose(p);
    return out;
}

TEST(StartupLibraries, HeavyEnginesAreNotLinkedIntoTheProgram) {
    const std::string libs = librariesAtStart();
    ASSERT_NE(libs.find("libc.so"), std::string::npos) << libs;
    // WebKitGTK comes with the first web view; video through FFmpeg and pictures through the kit,
    // so OpenCV's video and image-file modules (with GDAL, HDF5, GDCM behind them) stay out.
    for (const char* heavy : {"libwebkit2gtk", "libjavascriptcoregtk", "libgtk-3", "libopencv_videoio",
                              "libopencv_imgcodecs", "libgdal", "libhdf5", "libgdcm", "libavdevice"})
        EXPECT_EQ(libs.find(heavy), std::string::npos) << heavy << " is loaded at start";
}

}  // namespace
