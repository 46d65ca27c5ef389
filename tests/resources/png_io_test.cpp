/*
 * Checks the PNG codec: a synthetic gradient must survive encoding and decoding byte for byte and
 * pass the external pngcheck tool, damaged or oversized input must fail with an error message, and
 * Png_Shrink must average the source area each output pixel covers.
 */
#include "resources/png_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

PngImage Gradient(int w, int h)
{
    PngImage image;
    image.width = w;
    image.height = h;
    image.rgba.resize((size_t)w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            uint8_t* p = &image.rgba[((size_t)y * w + x) * 4];
            // Red and green ramp from 0 to 255 across columns and rows, which needs w and h of at
            // least 2; blue is x xor y cut to a byte.
            p[0] = (uint8_t)(x * 255 / (w - 1)), p[1] = (uint8_t)(y * 255 / (h - 1)), p[2] = (uint8_t)(x ^ y);
            p[3] = (uint8_t)(255 - x);
        }
    return image;
}

} // namespace

TEST(Png, RoundTripAndAnIndependentCheck)
{
    PngImage image = Gradient(37, 21);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Png_Encode(image, bytes));
    PngImage back;
    ASSERT_TRUE(Png_Decode(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.width, 37);
    EXPECT_EQ(back.height, 21);
    EXPECT_EQ(back.rgba, image.rgba);

    std::string path = ::testing::TempDir() + "png_io_test.png";
    ASSERT_TRUE(Png_Save(path.c_str(), image));
    EXPECT_EQ(std::system(("pngcheck -q " + path + " > /dev/null").c_str()), 0);
    std::remove(path.c_str());
}

TEST(Png, DamagedDataIsRefused)
{
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Png_Encode(Gradient(16, 16), bytes));
    struct Case
    {
        const char* what;
        std::vector<uint8_t> data;
    } const cases[] = {
        {"empty", {}},
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}},
        {"signature only", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8)},
        {"cut in the pixel data", std::vector<uint8_t>(bytes.begin(), bytes.end() - 20)},
        {"header of 100000 x 100000",
         [&]
         {
             std::vector<uint8_t> b = bytes;
             // Offsets 16 and 20 are the IHDR width and height; writing 00 01 86 A0 big-endian
             // makes each 100000, and the chunk's stored CRC no longer matches.
             for (int i : {16, 20})
                 b[(size_t)i] = 0, b[(size_t)i + 1] = 1, b[(size_t)i + 2] = 0x86, b[(size_t)i + 3] = 0xa0;
             return b;
         }()},
    };
    for (const Case& c : cases)
    {
        PngImage out;
        std::string error;
        EXPECT_FALSE(Png_Decode(c.data.data(), c.data.size(), out, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(Png, ShrinkAveragesTheAreaEachPixelCovers)
{
    PngImage image;
    image.width = 4, image.height = 2;
    image.rgba = {0,   0,   0,   255, 255, 255, 255, 255, 10, 20, 30, 40, 10, 20, 30, 40,
                  255, 255, 255, 255, 0,   0,   0,   255, 30, 40, 50, 60, 30, 40, 50, 60};
    PngImage half = Png_Shrink(image, 2, 1);
    // Left 2x2 block: two black and two white pixels average to 127.5, expected as 128; right
    // block: 10 and 30 average to 20 in the first channel, and likewise for the rest.
    EXPECT_EQ(half.rgba, (std::vector<uint8_t>{128, 128, 128, 255, 20, 30, 40, 50}));

    // 3 to 2: the middle source column is shared half and half.
    PngImage row;
    row.width = 3, row.height = 1;
    row.rgba = {0, 0, 0, 0, 90, 90, 90, 90, 180, 180, 180, 180};
    // Each output pixel covers 1.5 columns: (0 + 45) / 1.5 = 30 and (45 + 180) / 1.5 = 150.
    EXPECT_EQ(Png_Shrink(row, 2, 1).rgba, (std::vector<uint8_t>{30, 30, 30, 30, 150, 150, 150, 150}));

    EXPECT_EQ(Png_Shrink(image, 4, 2).rgba, image.rgba); // not smaller: a copy
}
