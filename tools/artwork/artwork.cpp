// Draws the launcher's banner (1920 x 1080) and icon (512 x 512): a dusk
// over a wooded lake, and a quill over the same sky. Run by hand when the
// artwork changes; its pictures are committed under src/resources.
//
// Usage: quillmere-artwork FONT.ttf BANNER.png ICON.png
//        quillmere-artwork --icons SHARE ID
// The second form draws the icon at each size a desktop's menu asks for,
// into SHARE/icons/hicolor/NxN/apps/ID.png (the build runs it).
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>

#include "launcher/desktop_entry.h"
#include "resources/png_io.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// Channels are nominally 0..1 and may stray outside while mixing; put clamps them when storing.
struct Rgb
{
    float r, g, b;
};

// Linear interpolation with t clamped: t = 0.25 between 0 and 1 gives 0.25, and t = 1.4 gives b.
static Rgb mix(Rgb a, Rgb b, float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Smoothstep: halfway, t = 0.5 gives 0.5 * 0.5 * 2 = 0.5. With e0 above e1 the curve falls from 1
// to 0, which the fades below rely on.
static float smooth(float e0, float e1, float x)
{
    float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Maps a lattice point to a fixed value in 0..1 by multiplying and xor-shifting, then keeping 24
// bits; the same point always gives the same value, so every run draws the same stars, trees and
// clearings.
static float hash(int x, int y)
{
    unsigned h = (unsigned)x * 374761393u + (unsigned)y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (float)((h ^ (h >> 16)) & 0xffffff) / 16777215.0f;
}

// ---- Dusk scene, coordinates in picture heights (x 0..16/9, y 0..1 down) ----

static const Rgb kSkyTop{0.07f, 0.06f, 0.16f}, kSkyMid{0.36f, 0.12f, 0.34f}, kSkyLow{0.88f, 0.36f, 0.42f},
    kGlow{1.0f, 0.72f, 0.45f};
// Above this height lie sky and land; below it lies the water, which mirrors them.
static const float kHorizon = 0.74f;
static const float kMoonX = 1.30f, kMoonY = 0.30f, kMoonR = 0.085f;

// Two gradients meet at y = 0.45. The moon glow adds 0.35 * exp(-5d) of kGlow, the disc shades
// from centre to rim, and a rim 0.006 wide blends it into the sky.
static Rgb sky(float x, float y)
{
    Rgb c = y < 0.45f ? mix(kSkyTop, kSkyMid, smooth(0.0f, 0.45f, y))
                      : mix(kSkyMid, kSkyLow, smooth(0.45f, kHorizon, y));
    float d = std::hypot(x - kMoonX, y - kMoonY);
    c = mix(c, kGlow, 0.35f * std::exp(-d * 5.0f));
    if (d < kMoonR)
        c = mix(Rgb{1.0f, 0.93f, 0.82f}, Rgb{0.98f, 0.80f, 0.62f}, d / kMoonR);
    else
        c = mix(c, Rgb{1.0f, 0.90f, 0.75f}, smooth(kMoonR + 0.006f, kMoonR, d));
    // Stars, fading out towards the horizon glow.
    if (y < 0.5f)
    {
        // Stars sit on a grid of 220 cells per picture height; a cell has one only when its hash
        // exceeds 0.985, about one cell in 67.
        int gx = (int)(x * 220), gy = (int)(y * 220);
        float h = hash(gx, gy);
        if (h > 0.985f)
        {
            // The star is moved within its cell by two more hashes, lit within 0.0025 of its
            // centre, dimmed by 1 - 2y (0.5 at y = 0.25, none at 0.5) and scaled by how far its
            // hash is above 0.985.
            float sx = (gx + hash(gx, gy + 7)) / 220.0f, sy = (gy + hash(gx + 3, gy)) / 220.0f;
            float s = smooth(0.0025f, 0.0f, std::hypot(x - sx, y - sy)) * (1 - y * 2) * (h - 0.985f) / 0.015f;
            c = mix(c, Rgb{1, 0.95f, 0.9f}, s);
        }
    }
    return c;
}

// Top edge (y) of a wooded ridge at x: rolling hills with conifers on them.
static float ridge(float x, float base, float hill, float treeH, float spacing, int seed)
{
    // The three sine weights add up to 1, so the ground stays within base ± hill.
    float y = base - hill * (0.5f * std::sin(x * 3.1f + seed) + 0.3f * std::sin(x * 7.3f + seed * 2.0f) +
                             0.2f * std::sin(x * 13.7f + seed * 0.7f));
    float top = y;
    // Only the five cells around x are visited: in these layers a tree is at most 0.384 * treeH
    // across on each side, never more than one spacing, and its centre moves at most 0.4 spacing,
    // so no tree further away reaches x.
    int k = (int)std::floor(x / spacing);
    for (int i = k - 2; i <= k + 2; ++i)
    {
        // About 18% of cells have no tree.
        if (hash(i, seed) < 0.18f) continue; // clearings
        // The centre moves up to ±0.4 spacing within the cell; the height runs from 0.6 to 1.2
        // treeH; the half-width is 0.32 of the height.
        float cx = (i + 0.5f + (hash(i, seed + 11) - 0.5f) * 0.8f) * spacing;
        float h = treeH * (0.6f + 0.6f * hash(i, seed + 5));
        float w = h * 0.32f;
        float dx = std::fabs(x - cx);
        if (dx < w)
        {
            // A triangle whose apex lies h above the ground at the centre and which meets the
            // ground at dx = w.
            float ty = y - h * (1 - dx / w);
            // Notched outline: branches in tiers.
            float tier = std::fmod((y - ty) / h * 4.0f, 1.0f);
            // The fraction of each quarter of the height lowers the outline by up to 6% of h, most
            // near the trunk, cutting four tiers into it.
            ty += h * 0.06f * tier * (1 - dx / w);
            // y grows downward, so the smallest value is the highest point.
            top = std::min(top, ty);
        }
    }
    return top;
}

struct Layer
{
    float base, hill, treeH, spacing;
    int seed;
    Rgb colour;
};

// Layers run from far to near: lower bases, taller trees and darker colours.
static const Layer kLayers[] = {
    {0.60f, 0.035f, 0.05f, 0.025f, 3, {0.42f, 0.16f, 0.36f}},
    {0.67f, 0.030f, 0.08f, 0.035f, 7, {0.25f, 0.10f, 0.26f}},
    {0.74f, 0.020f, 0.13f, 0.050f, 13, {0.11f, 0.05f, 0.14f}},
};

static Rgb land(float x, float y, bool* hit)
{
    Rgb c{};
    *hit = false;
    // All layers are tested in order, so the nearest one whose top lies above y gives the colour.
    for (const Layer& l : kLayers)
    {
        float top = ridge(x, l.base, l.hill, l.treeH, l.spacing, l.seed);
        if (y >= top)
        {
            // Haze: the upper part of each layer catches the dusk light.
            c = mix(l.colour, kSkyLow, 0.18f * smooth(top + 0.05f, top, y));
            *hit = true;
        }
    }
    return c;
}

static Rgb scene(float x, float y)
{
    if (y < kHorizon)
    {
        bool hit;
        Rgb l = land(x, y, &hit);
        return hit ? l : sky(x, y);
    }
    // The mere: the scene mirrored, rippled and darkened towards the viewer.
    float depth = y - kHorizon;
    // The ripple moves x by up to 0.004 and grows in over the first 0.2 of depth, leaving the
    // shoreline crisp.
    float rx = x + 0.004f * std::sin(y * 420.0f) * smooth(0.0f, 0.2f, depth);
    float ry = kHorizon - depth * 1.15f;
    bool hit;
    Rgb mirrored = land(rx, ry, &hit);
    if (!hit) mirrored = sky(rx, ry);
    // Darkening grows from 35% at the shore to about 77% at the bottom edge (depth 0.26).
    Rgb water = mix(mirrored, Rgb{0.05f, 0.04f, 0.10f}, 0.35f + depth * 1.6f);
    // A striped band below the moon, narrowing with depth and fading out by depth 0.3.
    float streak =
        std::fabs(rx - kMoonX) < 0.06f * (1 - depth * 2) ? 0.25f * (0.5f + 0.5f * std::sin(y * 900.0f)) : 0;
    return mix(water, kGlow, streak * smooth(0.3f, 0.0f, depth));
}

// ---- Text -----------------------------------------------------------------------

struct Coverage
{
    // Coverage per pixel from 0 to 1, stored row by row.
    int w = 0, h = 0;
    std::vector<float> a;
};

// One pass adds up advances plus spacing to size the buffer, with 2 pixels of margin on each side;
// the second places each glyph on a baseline at ascent * scale + 2 and keeps the higher coverage
// where glyphs overlap. Each byte is taken as one codepoint.
static Coverage renderText(const stbtt_fontinfo& font, const char* text, float pixelHeight, float spacing)
{
    float scale = stbtt_ScaleForPixelHeight(&font, pixelHeight);
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(&font, &ascent, &descent, &gap);
    float width = 0;
    for (const char* p = text; *p; ++p)
    {
        int adv, lsb;
        stbtt_GetCodepointHMetrics(&font, *p, &adv, &lsb);
        width += adv * scale + spacing;
    }
    Coverage out;
    out.w = (int)width + 4;
    out.h = (int)((ascent - descent) * scale) + 4;
    out.a.assign((size_t)out.w * out.h, 0);
    float pen = 2;
    for (const char* p = text; *p; ++p)
    {
        int adv, lsb, x0, y0, x1, y1;
        stbtt_GetCodepointHMetrics(&font, *p, &adv, &lsb);
        stbtt_GetCodepointBitmapBox(&font, *p, scale, scale, &x0, &y0, &x1, &y1);
        int gw = x1 - x0, gh = y1 - y0;
        // At least one byte, so a glyph without ink such as a blank still has a buffer.
        std::vector<unsigned char> glyph((size_t)std::max(gw * gh, 1));
        stbtt_MakeCodepointBitmap(&font, glyph.data(), gw, gh, gw, scale, scale, *p);
        int ox = (int)pen + x0, oy = (int)(ascent * scale) + y0 + 2;
        for (int y = 0; y < gh; ++y)
            for (int x = 0; x < gw; ++x)
            {
                int px = ox + x, py = oy + y;
                if (px >= 0 && px < out.w && py >= 0 && py < out.h)
                    out.a[(size_t)py * out.w + px] =
                        std::max(out.a[(size_t)py * out.w + px], glyph[(size_t)y * gw + x] / 255.0f);
            }
        pen += adv * scale + spacing;
    }
    return out;
}

// Clamps and rounds each channel to 0..255; alpha defaults to opaque. x and y are not checked, so
// callers keep them inside the picture.
static void put(PngImage& img, int x, int y, Rgb c, float alpha = 1)
{
    uint8_t* p = &img.rgba[((size_t)y * img.width + x) * 4];
    p[0] = (uint8_t)std::lround(std::clamp(c.r, 0.0f, 1.0f) * 255);
    p[1] = (uint8_t)std::lround(std::clamp(c.g, 0.0f, 1.0f) * 255);
    p[2] = (uint8_t)std::lround(std::clamp(c.b, 0.0f, 1.0f) * 255);
    p[3] = (uint8_t)std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255);
}

static Rgb get(const PngImage& img, int x, int y)
{
    const uint8_t* p = &img.rgba[((size_t)y * img.width + x) * 4];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
}

// Writes a margin of 12 pixels around the text for the shadow. The shadow at a pixel is the mean
// coverage of eight points on a circle of radius 6 around (x - 4, y - 6), so it falls 4 right and
// 6 down; the text is then mixed over it, and every touched pixel becomes opaque.
static void stamp(PngImage& img, const Coverage& text, int left, int top, Rgb colour, float shadow)
{
    for (int y = -12; y < text.h + 12; ++y)
        for (int x = -12; x < text.w + 12; ++x)
        {
            int px = left + x, py = top + y;
            if (px < 0 || py < 0 || px >= img.width || py >= img.height) continue;
            // Soft shadow: coverage blurred by sampling a few offsets.
            float s = 0;
            for (int k = 0; k < 8; ++k)
            {
                int sx = x - 4 + (int)(6 * std::cos(k * 0.785f)),
                    sy = y - 6 + (int)(6 * std::sin(k * 0.785f));
                if (sx >= 0 && sy >= 0 && sx < text.w && sy < text.h) s += text.a[(size_t)sy * text.w + sx];
            }
            Rgb c = mix(get(img, px, py), Rgb{0.03f, 0.02f, 0.06f}, shadow * s / 8);
            if (x >= 0 && y >= 0 && x < text.w && y < text.h)
                c = mix(c, colour, text.a[(size_t)y * text.w + x]);
            put(img, px, py, c);
        }
}

static PngImage drawBanner(const stbtt_fontinfo& font)
{
    PngImage img;
    img.width = 1920;
    img.height = 1080;
    img.rgba.resize((size_t)img.width * img.height * 4);
    // Coordinates are in picture heights, so x runs over 0..1920/1080 = 16/9, as scene expects.
    const float unit = 1.0f / img.height;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
        {
            Rgb sum{};
            // Four samples a pixel, on a 2 x 2 grid at quarter offsets, averaged.
            for (int s = 0; s < 4; ++s)
            {
                Rgb c = scene((x + 0.25f + 0.5f * (s & 1)) * unit, (y + 0.25f + 0.5f * (s >> 1)) * unit);
                sum = {sum.r + c.r / 4, sum.g + c.g / 4, sum.b + c.b / 4};
            }
            float vx = x / 1920.0f - 0.5f, vy = y / 1080.0f - 0.5f;
            // Falls to 1 - 0.7 * 0.5 = 0.65 in the corners, where vx and vy are both 0.5.
            float vignette = 1 - 0.35f * (vx * vx + vy * vy) * 2;
            put(img, x, y, {sum.r * vignette, sum.g * vignette, sum.b * vignette});
        }
    // 210-pixel letters with 14 extra pixels between them, top left at (140, 150), with a shadow
    // of strength 0.7.
    Coverage title = renderText(font, "QUILLMERE", 210, 14);
    stamp(img, title, 140, 150, Rgb{1.0f, 0.95f, 0.92f}, 0.7f);
    return img;
}

// ---- Icon: a quill over the dusk sky in a rounded square -------------------------------

// Drawn at each size rather than shrunk from the largest; small sizes take
// more samples a pixel, as the quill's detail is finer than their pixels.
static PngImage drawIcon(int size = 512)
{
    PngImage img;
    img.width = img.height = size;
    img.rgba.resize((size_t)size * size * 4);
    // 2 x 2 samples from 256 pixels up, 4 x 4 below.
    const int n = size >= 256 ? 2 : 4, samples = n * n;
    const float angle = 0.80f, ca = std::cos(angle), sa = std::sin(angle);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            Rgb sum{};
            float alphaSum = 0;
            for (int s = 0; s < samples; ++s)
            {
                // Sample points sit at (i + 0.5) / n within the pixel, in each direction.
                float fx = (x + (0.5f + (float)(s % n)) / (float)n) / (float)size,
                      fy = (y + (0.5f + (float)(s / n)) / (float)n) / (float)size;
                // Rounded square.
                float qx = std::max(std::fabs(fx - 0.5f) - 0.36f, 0.0f),
                      qy = std::max(std::fabs(fy - 0.5f) - 0.36f, 0.0f);
                // Inside when within 0.11 of an inner square of half-size 0.36, so the shape
                // reaches 0.47 from the centre with corners of radius 0.11.
                float inside = std::hypot(qx, qy) < 0.11f ? 1.0f : 0.0f;
                Rgb c = fy < 0.5f ? mix(kSkyTop, kSkyMid, fy * 2) : mix(kSkyMid, kSkyLow, (fy - 0.5f) * 2);
                float d = std::hypot(fx - 0.30f, fy - 0.28f);
                c = mix(c, kGlow, 0.4f * std::exp(-d * 6));
                if (d < 0.12f) c = mix(Rgb{1.0f, 0.93f, 0.82f}, Rgb{0.98f, 0.80f, 0.62f}, d / 0.12f);
                // The quill, along a diagonal: u runs from tip (0) to top (1).
                float px = fx - 0.50f, py = fy - 0.54f;
                // The quill's axis is turned by the angle and centred at (0.50, 0.54); u spans a
                // length of 0.62 along it and v measures across.
                float u = (px * ca - py * sa) / 0.62f + 0.5f, v = px * sa + py * ca;
                if (u > 0 && u < 1)
                {
                    // The vane widens along a sine of u^0.75 to at most 0.11 and is cut off below
                    // u = 0.18, where the nib starts.
                    float width = 0.11f * std::pow(std::sin(3.14159f * std::pow(u, 0.75f)), 0.8f) *
                                  (u > 0.18f ? 1.0f : 0.0f);
                    float barbs = 0.5f + 0.5f * std::sin((u * 60.0f) + std::fabs(v) * 90.0f);
                    if (std::fabs(v) < width)
                    {
                        Rgb feather =
                            mix(Rgb{0.98f, 0.96f, 0.93f}, Rgb{0.86f, 0.80f, 0.86f}, std::fabs(v) / width);
                        c = mix(feather, Rgb{0.80f, 0.74f, 0.82f}, 0.35f * barbs * (std::fabs(v) / width));
                    }
                    // The shaft narrows from 0.0116 wide at u = 0 to 0.0032 at the top.
                    if (std::fabs(v) < 0.006f * (1.2f - u) + 0.002f) c = Rgb{0.55f, 0.45f, 0.52f}; // shaft
                }
                // The nib widens from 0.001 at u = -0.08 to 0.011 at u = 0.18.
                if (u > -0.08f && u <= 0.18f && std::fabs(v) < 0.010f * (u + 0.08f) / 0.26f + 0.001f)
                    c = Rgb{0.20f, 0.14f, 0.22f}; // nib
                // Samples outside the rounded square weigh nothing, so alpha is the covered
                // fraction: half the samples inside give alpha 0.5.
                const float w = inside / (float)samples;
                sum = {sum.r + c.r * w, sum.g + c.g * w, sum.b + c.b * w};
                alphaSum += w;
            }
            // Colour is averaged over the covered samples only, so the edges keep their colour
            // instead of darkening; a pixel with no coverage stays black and transparent.
            if (alphaSum > 0) sum = {sum.r / alphaSum, sum.g / alphaSum, sum.b / alphaSum};
            put(img, x, y, sum, alphaSum);
        }
    return img;
}

static int drawIcons(const char* share, const char* id)
{
    // Stops at the first size whose folder or picture cannot be written, with status 1; sizes
    // already written stay on disk.
    for (int size : kDesktopIconSizes)
    {
        std::string dim = std::to_string(size) + "x" + std::to_string(size);
        std::filesystem::path dir = std::filesystem::path(share) / "icons" / "hicolor" / dim / "apps";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        std::string path = (dir / (std::string(id) + ".png")).string();
        // A failed folder is reported without drawing the icon.
        if (ec || !Png_Save(path.c_str(), drawIcon(size)))
        {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

int main(int argc, char** argv)
{
    // Both forms take three arguments, so --icons as the first one selects the second form.
    if (argc == 4 && strcmp(argv[1], "--icons") == 0) return drawIcons(argv[2], argv[3]);
    if (argc != 4)
    {
        fprintf(stderr, "usage: quillmere-artwork FONT.ttf BANNER.png ICON.png\n"
                        "       quillmere-artwork --icons SHARE ID\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    if (!f)
    {
        perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> ttf;
    // The whole font is read into memory; stb_truetype keeps pointing into this buffer, so it must
    // outlive every use of font.
    for (int c; (c = fgetc(f)) != EOF;) ttf.push_back((unsigned char)c);
    fclose(f);
    stbtt_fontinfo font;
    // The offset of the first font in the file; InitFont returns 0 when the data is not a font it
    // can read.
    if (!stbtt_InitFont(&font, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0)))
    {
        fprintf(stderr, "%s: not a font\n", argv[1]);
        return 1;
    }
    // The icon is not drawn when the banner cannot be written; either failure exits with 1.
    if (!Png_Save(argv[2], drawBanner(font)) || !Png_Save(argv[3], drawIcon()))
    {
        fprintf(stderr, "cannot write the pictures\n");
        return 1;
    }
    return 0;
}
