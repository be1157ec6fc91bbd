#include "kit/gfx/Image.h"

#include <fmt/format.h>
#include <jpeglib.h>

#include <algorithm>
#include <fstream>

#include "CraftedPng.h"
#include "TestSupport.h"
#include "kit/core/Console.h"
#include "kit/core/Paths.h"
#include "kit/gfx/Canvas.h"
#include "kit/gfx/GraphicsContext.h"

using namespace kit;

namespace {

class ImageTest : public test::KitTest {
protected:
    void TearDown() override {
        Image::clearCache();
        test::KitTest::TearDown();
    }
};

void writeAll(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A w x h JPEG of one colour, written with libjpeg.
std::vector<uint8_t> jpegOf(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buf, &size);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    for (int x = 0; x < w; ++x) row[x * 3] = r, row[x * 3 + 1] = g, row[x * 3 + 2] = b;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> out(buf, buf + size);
    free(buf);
    return out;
}

// A 4 x 4 canvas: left half opaque red, right half half-transparent blue.
Canvas twoColourCanvas(double scale) {
    auto c = Canvas::create(4, 4, scale);
    {
        GraphicsContext g(*c);
        g.scale(1 / scale, 1 / scale);
        g.fillRect({0, 0, 2, 4}, Color::red());
        g.fillRect({2, 0, 2, 4}, Color::rgb(0, 0, 1, 0.5));
    }
    return std::move(*c);
}

}  // namespace

TEST_F(ImageTest, PngRoundTripKeepsPixelsAndAlpha) {
    test::TempDir dir;
    Canvas c = twoColourCanvas(1);
    ASSERT_TRUE(c.writePng(dir.path() / "two@2x.png").ok());
    auto img = Image::load(dir.path() / "two@2x.png");
    ASSERT_TRUE(img.ok()) << img.error().description;
    EXPECT_EQ((*img)->pixelWidth(), 4);
    EXPECT_DOUBLE_EQ((*img)->scale(), 2);
    EXPECT_EQ((*img)->size(), (Size{2, 2}));
    EXPECT_EQ((*img)->pixel(0, 0), Color::red());
    EXPECT_NEAR((*img)->pixel(3, 3).a, 0.5, 0.01);
    EXPECT_NEAR((*img)->pixel(3, 3).b, 1, 0.02);
}

TEST_F(ImageTest, JpegLoads) {
    auto img = Image::decode(jpegOf(16, 8, 30, 200, 90));
    ASSERT_TRUE(img.ok()) << img.error().description;
    EXPECT_EQ((*img)->pixelWidth(), 16);
    EXPECT_EQ((*img)->pixelHeight(), 8);
    Color p = (*img)->pixel(8, 4);
    EXPECT_NEAR(p.r * 255, 30, 4);
    EXPECT_NEAR(p.g * 255, 200, 4);
    EXPECT_NEAR(p.b * 255, 90, 4);
    EXPECT_EQ(p.a, 1);
}

TEST_F(ImageTest, BadBytesGiveErrors) {
    auto jpeg = jpegOf(16, 16, 1, 2, 3);
    auto png = [] {
        auto bytes = twoColourCanvas(1).encodePng();
        return *bytes;
    }();
    std::vector<std::vector<uint8_t>> bad = {
        {},
        {'h', 'e', 'l', 'l', 'o'},
        std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2),
        std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 20),
        // A PNG header claiming 40000 x 40000 pixels: refused before anything is allocated.
        {0x89, 'P', 'N', 'G',  '\r', '\n', 0x1a, '\n', 0,    0, 0, 13, 'I', 'H', 'D',
         'R',  0,   0,   0x9c, 0x40, 0,    0,    0x9c, 0x40, 8, 6, 0,  0,   0},
    };
    for (const auto& b : bad) {
        auto r = Image::decode(b);
        EXPECT_FALSE(r.ok());
        if (!r.ok()) {
            EXPECT_FALSE(r.error().description.empty());
        }
    }
    EXPECT_FALSE(Image::load("/nonexistent/file.png").ok());
}

// A JPEG beyond the bound on its sides, or cut short inside its data (libjpeg would fill the rest
// with grey and call it whole), is refused.
TEST_F(ImageTest, JpegBeyondTheSideBoundOrCutShortIsRefused) {
    const auto jpeg = jpegOf(64, 48, 10, 200, 30);
    ASSERT_TRUE(Image::decode(jpeg, 1, 64).ok());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int maxSidePx;
        const char* says;
    };
    const Case cases[] = {
        {"wider than the bound", jpeg, 63, "too large"},
        {"cut inside its data", std::vector<uint8_t>(jpeg.begin(), jpeg.end() - 10), 32767, "corrupt JPEG"},
    };
    for (const auto& c : cases) {
        auto r = Image::decode(c.bytes, 1, c.maxSidePx);
        EXPECT_FALSE(r.ok()) << c.what;
        if (!r.ok()) {
            EXPECT_NE(r.error().description.find(c.says), std::string::npos) << c.what << ": " << r.error().description;
        }
    }
}

TEST_F(ImageTest, NamedFindsResourcesWithOrWithoutExtensionAndCaches) {
    test::TempDir dir;
    Paths::addResourceDir(dir.path());
    ASSERT_TRUE(twoColourCanvas(1).writePng(dir.path() / "icon.png").ok());
    writeAll(dir.path() / "photo.jpg", jpegOf(8, 8, 0, 0, 255));
    writeAll(dir.path() / "broken.png", {'x', 'y'});

    auto icon = Image::named("icon");
    ASSERT_TRUE(icon);
    EXPECT_EQ(Image::named("icon"), icon);  // cached
    EXPECT_TRUE(Image::named("icon.png"));
    EXPECT_TRUE(Image::named("photo"));
    EXPECT_FALSE(Image::named("nothing-here"));
    EXPECT_FALSE(Image::named("broken"));

    // A device-scale variant wins over the plain file.
    ASSERT_TRUE(twoColourCanvas(3).writePng(dir.path() / "badge@3x.png").ok());
    ASSERT_TRUE(twoColourCanvas(1).writePng(dir.path() / "badge.png").ok());
    auto badge = Image::named("badge");
    ASSERT_TRUE(badge);
    EXPECT_DOUBLE_EQ(badge->scale(), 3);  // the phone profile has scale 3
}

TEST_F(ImageTest, DrawScaledTintedAndAnimated) {
    Canvas src = twoColourCanvas(1);
    auto img = Image::fromCanvas(src);
    src.clear(Color::green());  // the image is a copy
    EXPECT_EQ(img->pixel(0, 0), Color::red());

    auto c = Canvas::withPointSize({40, 40}, 2);
    GraphicsContext g(*c);
    g.drawImage(*img, {0, 0, 40, 40});
    EXPECT_EQ(c->pixel(10, 40), Color::red());
    EXPECT_NEAR(c->pixel(70, 40).a, 0.5, 0.02);

    auto tinted = img->tinted(Color::green());
    EXPECT_EQ(tinted->pixel(0, 0), Color::green());
    EXPECT_NEAR(tinted->pixel(3, 0).a, 0.5, 0.02);
    EXPECT_NEAR(tinted->pixel(3, 0).g, 1, 0.02);

    c->clear();
    g.drawImageTinted(*img, {0, 0, 40, 40}, Color::blue());
    EXPECT_EQ(c->pixel(10, 40), Color::blue());

    c->clear();
    g.drawImage(*img, {0, 0, 40, 40}, 0.5);
    EXPECT_NEAR(c->pixel(10, 40).a, 0.5, 0.02);

    auto anim = Image::animated({img, img, tinted}, 0.3);
    ASSERT_TRUE(anim);
    EXPECT_TRUE(anim->isAnimated());
    EXPECT_EQ(anim->frames().size(), 3u);
    EXPECT_EQ(anim->frames()[0], anim->frames()[1]);
    EXPECT_DOUBLE_EQ(anim->duration(), 0.3);
    EXPECT_EQ(anim->size(), img->size());
    EXPECT_FALSE(Image::animated({}, 1));
    EXPECT_FALSE(img->isAnimated());

    auto empty = Image::empty();
    EXPECT_EQ(empty->size(), (Size{1, 1}));
    EXPECT_EQ(empty->pixel(0, 0).a, 0);
}

namespace {

// A w x h opaque PNG of one grey level, written as the generators write the static.
void writeGreyPng(const std::filesystem::path& p, int w, int h, double grey) {
    auto c = Canvas::create(w, h, 1);
    {
        GraphicsContext g(*c);
        g.fillRect({0, 0, double(w), double(h)}, Color::white(grey));
    }
    ASSERT_TRUE(c->writePng(p).ok());
}

class LazyImageTest : public ImageTest {
protected:
    void SetUp() override {
        ImageTest::SetUp();
        Paths::addResourceDir(dir.path());
        budget = Image::decodedBudget();
    }
    void TearDown() override {
        Image::clearCache();
        Image::setDecodedBudget(budget);
        ImageTest::TearDown();
    }
    void draw(const Image& img) {
        auto c = Canvas::create(8, 8, 1);
        GraphicsContext g(*c);
        g.drawImage(img, {0, 0, 8, 8});
    }
    test::TempDir dir;
    int64_t budget = 0;
};

}  // namespace

TEST_F(LazyImageTest, NamedFramesAreMeasuredAtOnceAndDecodedWhenDrawnWithinTheBudget) {
    constexpr int kFrames = 10, kBytes = 64 * 32 * 4;
    for (int i = 0; i < kFrames; ++i) writeGreyPng(dir.path() / fmt::format("{:05d}.png", i + 1), 64, 32, i / 10.0);
    Image::setDecodedBudget(3 * kBytes);
    const int64_t decodesBefore = Image::decodes();

    std::vector<Image::Ptr> frames;
    for (int i = 0; i < kFrames; ++i) frames.push_back(Image::named(fmt::format("{:05d}", i + 1)));
    for (auto& f : frames) {
        ASSERT_TRUE(f);
        EXPECT_EQ(f->pixelWidth(), 64);
        EXPECT_EQ(f->pixelHeight(), 32);
        EXPECT_FALSE(f->isResident());
    }
    EXPECT_EQ(Image::decodes(), decodesBefore);  // taking frames by name decodes nothing

    for (auto& f : frames) draw(*f);
    EXPECT_EQ(Image::decodes() - decodesBefore, kFrames);
    EXPECT_LE(Image::decodedBytes(), 3 * kBytes);
    // The least recently drawn went first; the last three stay.
    EXPECT_FALSE(frames[0]->isResident());
    EXPECT_TRUE(frames[9]->isResident());
    EXPECT_TRUE(frames[7]->isResident());

    // Drawing a resident frame again decodes nothing and keeps it; a dropped one comes back.
    draw(*frames[7]);
    EXPECT_EQ(Image::decodes() - decodesBefore, kFrames);
    EXPECT_NEAR(frames[0]->pixel(5, 5).r, 0.0, 0.01);
    EXPECT_NEAR(frames[4]->pixel(5, 5).r, 0.4, 0.01);
    EXPECT_EQ(Image::decodes() - decodesBefore, kFrames + 2);
    EXPECT_TRUE(frames[7]->isResident());  // drawn more recently than 8 and 9
    EXPECT_FALSE(frames[8]->isResident());

    // Images that go away give their share back.
    frames.clear();
    Image::clearCache();
    EXPECT_EQ(Image::decodedBytes(), 0);
}

// The bytes of a large file (a small picture with much after its end) are not kept once it is
// decoded: the next decode on the thread does not find the process larger by the file's size.
TEST_F(LazyImageTest, ALargeFileLeavesNoBufferOfItsSizeHeld) {
    if (!test::kResidentBytesMeaningful) GTEST_SKIP() << "the sanitizers keep freed memory";
    {
        auto bytes = test::flatGreyPng(16, 16);
        bytes.resize(bytes.size() + (size_t(80) << 20), 0);  // after the end chunk: never decoded
        writeAll(dir.path() / "padded.png", bytes);
    }
    auto img = Image::named("padded");
    ASSERT_TRUE(img);
    const int64_t atRest = test::residentBytes();
    ASSERT_TRUE(img->loadPixels());
    EXPECT_EQ(img->pixel(3, 3).r, 128 / 255.0);
    EXPECT_LT(test::residentBytes() - atRest, int64_t(64) << 20);
}

TEST_F(LazyImageTest, ACorruptFrameDrawsNothingAndSaysSoOnce) {
    writeGreyPng(dir.path() / "good.png", 16, 16, 1.0);
    auto bytes = [&] {
        std::ifstream in(dir.path() / "good.png", std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    bytes.resize(bytes.size() - 30);  // the header is whole, the pixels are not
    writeAll(dir.path() / "cut.png", bytes);

    auto cut = Image::named("cut");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->pixelWidth(), 16);
    EXPECT_FALSE(cut->loadPixels());
    EXPECT_FALSE(cut->loadPixels());
    draw(*cut);
    auto lines = Console::shared().lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Image \"cut\": corrupt PNG", 0) == 0; }),
              1);
    EXPECT_EQ(cut->pixel(3, 3), Color::clear());
    auto good = Image::named("good");
    ASSERT_TRUE(good && good->loadPixels());
    EXPECT_EQ(good->pixel(3, 3), Color::whiteColor());
}

TEST_F(LazyImageTest, NearestFilterKeepsGrainsSharpWhenEnlarged) {
    // Two pixels, black and white, drawn eight times larger.
    uint32_t px[2] = {0xff000000u, 0xffffffffu};
    auto img = Image::fromPremultipliedARGB(2, 1, px, 2);
    ASSERT_TRUE(img.ok());
    for (auto filter : {ImageFilter::Linear, ImageFilter::Nearest}) {
        auto c = Canvas::create(16, 8, 1);
        {
            GraphicsContext g(*c);
            g.setImageFilter(filter);
            g.drawImage(**img, {0, 0, 16, 8});
        }
        auto shot = Image::fromCanvas(*c);
        // Just left of the middle: grey when smoothed, black when sharp.
        double r = shot->pixel(7, 4).r;
        if (filter == ImageFilter::Nearest)
            EXPECT_EQ(r, 0.0);
        else
            EXPECT_GT(r, 0.2);
    }
}

TEST_F(ImageTest, FrameWritesOverOnlyAnImageNothingElseHolds) {
    std::vector<uint32_t> black(16, 0xff000000u), white(16, 0xffffffffu);
    // Drawn reduced to one pixel: a drawing seen twice keeps its reduced rendition.
    auto drawnRed = [](const Image& img) {
        auto c = Canvas::create(1, 1, 1);
        {
            GraphicsContext g(*c);
            g.drawImage(img, {0, 0, 1, 1});
        }
        return Image::fromCanvas(*c)->pixel(0, 0).r;
    };
    auto first = Image::fromPremultipliedARGB(4, 4, black.data(), 4);
    ASSERT_TRUE(first.ok());
    Image::Ptr frame = std::move(*first);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(drawnRed(*frame), 0.0);
    const Image* buffer = frame.get();

    // Held by the caller alone: the same image, with the new pixels, drawn as such.
    auto next = Image::fromPremultipliedARGB(std::move(frame), 4, 4, white.data(), 4);
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next->get(), buffer);
    EXPECT_EQ(drawnRed(**next), 1.0);

    // Held elsewhere too, or of another size: a new image, the held one keeps its pixels.
    Image::Ptr held = *next;
    auto shared = Image::fromPremultipliedARGB(held, 4, 4, black.data(), 4);
    ASSERT_TRUE(shared.ok());
    EXPECT_NE(shared->get(), buffer);
    EXPECT_EQ(held->pixel(1, 0), Color::whiteColor());
    EXPECT_EQ((*shared)->pixel(1, 0).r, 0.0);
    auto resized = Image::fromPremultipliedARGB(std::move(*shared), 2, 2, white.data(), 4);
    ASSERT_TRUE(resized.ok());
    EXPECT_EQ((*resized)->pixelWidth(), 2);
}

TEST_F(ImageTest, ImageOverPixelsKeepsTheirOwnerAliveAndShowsWhatTheyHold) {
    auto owner = std::make_shared<std::vector<uint32_t>>(16, 0xff000000u);
    std::weak_ptr<std::vector<uint32_t>> watch = owner;
    auto* data = reinterpret_cast<uint8_t*>(owner->data());
    EXPECT_FALSE(Image::overPixels(data, 4, 4, 12, 1, owner)) << "a stride too short for the width";
    auto first = Image::overPixels(data, 4, 4, 16, 1, owner);
    ASSERT_TRUE(first);
    owner.reset();
    EXPECT_FALSE(watch.expired()) << "the pixels live as long as an image over them";

    // Drawn reduced, then the pixels change and a new image is made over them: the new pixels show.
    auto drawnRed = [](const Image& img) {
        auto c = Canvas::create(1, 1, 1);
        {
            GraphicsContext g(*c);
            g.drawImage(img, {0, 0, 1, 1});
        }
        return Image::fromCanvas(*c)->pixel(0, 0).r;
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(drawnRed(*first), 0.0);
    std::fill(watch.lock()->begin(), watch.lock()->end(), 0xffffffffu);
    auto second = Image::overPixels(data, 4, 4, 16, 1, watch.lock());
    ASSERT_TRUE(second);
    EXPECT_EQ(drawnRed(*second), 1.0);
    first.reset();
    second.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(ImageTest, FrameUpdateComparesOnlyTheChangedAreaAndTellsWhetherAnythingChanged) {
    std::vector<uint32_t> pixels(16, 0xff000000u);
    auto first = Image::fromPremultipliedARGB(4, 4, pixels.data(), 4);
    ASSERT_TRUE(first.ok());
    Image::Ptr frame = std::move(*first);
    const Image* buffer = frame.get();
    const auto* identity = frame->data().get();

    // The same pixels again: the frame itself, same pixel identity, nothing changed.
    bool changed = true;
    auto same = Image::updatedFrame(std::move(frame), 4, 4, pixels.data(), 4, 1, {0, 0, 4, 4}, &changed);
    ASSERT_TRUE(same.ok());
    EXPECT_FALSE(changed);
    EXPECT_EQ(same->get(), buffer);
    EXPECT_EQ((*same)->data().get(), identity);

    // A change outside the area given is not looked for; one inside is written over, under a new
    // identity, and only the area's pixels move.
    pixels[0] = 0xffffffffu;   // (0, 0)
    pixels[10] = 0xffffffffu;  // (2, 2)
    auto next = Image::updatedFrame(std::move(*same), 4, 4, pixels.data(), 4, 1, {1, 1, 2, 2}, &changed);
    ASSERT_TRUE(next.ok());
    EXPECT_TRUE(changed);
    EXPECT_EQ(next->get(), buffer);
    EXPECT_NE((*next)->data().get(), identity);
    EXPECT_EQ((*next)->pixel(2, 2), Color::whiteColor());
    EXPECT_EQ((*next)->pixel(0, 0).r, 0.0);

    // An area reaching past the picture is clipped to it; a frame held elsewhere stays as it was.
    Image::Ptr held = *next;
    pixels[15] = 0xffffffffu;  // (3, 3)
    auto copy = Image::updatedFrame(held, 4, 4, pixels.data(), 4, 1, {-5, -5, 100, 100}, &changed);
    ASSERT_TRUE(copy.ok());
    EXPECT_TRUE(changed);
    EXPECT_NE(copy->get(), buffer);
    EXPECT_EQ((*copy)->pixel(3, 3), Color::whiteColor());
    EXPECT_EQ((*copy)->pixel(0, 0), Color::whiteColor()) << "a new image takes the whole picture";
    EXPECT_EQ(held->pixel(3, 3).r, 0.0);
}
