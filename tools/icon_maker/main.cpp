// The game's icon, drawn from one table of shapes into the scalable SVG and every PNG size
// the desktop's icon theme and the page use, so that no picture drifts from another.
//   icon-maker OUTDIR        writes OUTDIR/pawnflick.svg and
//                            OUTDIR/hicolor/NxN/apps/pawnflick.png
//   icon-maker --check DIR   exit 1, naming the file, when DIR differs from what it would write
// The kept copies live in packaging/icons/; after changing the table run
//   build/ci/tools/icon-maker packaging/icons
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The canvas is 512 units square; every size is the same drawing scaled.
constexpr double kCanvas = 512;
constexpr std::array kSizes{16, 22, 24, 32, 48, 64, 128, 192, 256, 512};

struct Colour {
    int r, g, b;
    double a = 1;
};

struct Point {
    double x, y;
};

// One shape: a rounded rectangle, a circle or a polygon, filled with one colour, painted in
// table order over what is below.
struct Shape {
    enum Kind { RoundRect, Circle, Polygon } kind;
    Colour colour;
    double x = 0, y = 0, w = 0, h = 0, r = 0;  // RoundRect: x y w h r; Circle: x y r
    std::vector<Point> points;                 // Polygon
};

// The wooden board on the table's green felt, the player's light pawn flicked (the arrow) at
// a dark one, each with a shadow and a highlight as the lit table shows them.
const std::vector<Shape>& Drawing() {
    static const std::vector<Shape> shapes = {
        {Shape::RoundRect, {27, 74, 48}, 0, 0, 512, 512, 112},
        {Shape::RoundRect, {184, 128, 72}, 40, 40, 432, 432, 56},
        {Shape::Circle, {0, 0, 0, 0.3}, 182, 344, 0, 0, 86},
        {Shape::Circle, {190, 184, 170}, 170, 330, 0, 0, 84},
        {Shape::Circle, {238, 234, 222}, 170, 322, 0, 0, 68},
        {Shape::Circle, {255, 255, 255}, 150, 298, 0, 0, 20},
        {Shape::Circle, {0, 0, 0, 0.3}, 382, 162, 0, 0, 62},
        {Shape::Circle, {22, 22, 26}, 372, 150, 0, 0, 60},
        {Shape::Circle, {56, 56, 64}, 372, 144, 0, 0, 48},
        {Shape::Circle, {120, 120, 132}, 358, 128, 0, 0, 14},
        {Shape::Polygon,
         {246, 204, 76},
         0,
         0,
         0,
         0,
         0,
         {{251.9, 271.7},
          {289.2, 238.5},
          {301.9, 252.7},
          {314.7, 201.0},
          {261.9, 207.9},
          {274.6, 222.1},
          {237.3, 255.3}}},
    };
    return shapes;
}

bool Inside(const Shape& s, double x, double y) {
    switch (s.kind) {
        case Shape::Circle:
            return (x - s.x) * (x - s.x) + (y - s.y) * (y - s.y) <= s.r * s.r;
        case Shape::RoundRect: {
            if (x < s.x || y < s.y || x > s.x + s.w || y > s.y + s.h) return false;
            // Distance past the inner rectangle that the corner circles round off.
            const double dx = std::max({s.x + s.r - x, 0.0, x - (s.x + s.w - s.r)});
            const double dy = std::max({s.y + s.r - y, 0.0, y - (s.y + s.h - s.r)});
            return dx * dx + dy * dy <= s.r * s.r;
        }
        case Shape::Polygon: {
            bool in = false;
            const auto& p = s.points;
            for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
                if ((p[i].y > y) != (p[j].y > y) &&
                    x < (p[j].x - p[i].x) * (y - p[i].y) / (p[j].y - p[i].y) + p[i].x)
                    in = !in;
            }
            return in;
        }
    }
    return false;
}

// RGBA pixels of the drawing at `size` square, each pixel the mean of 8x8 samples so that
// edges are smooth at 16 px as at 512.
std::vector<unsigned char> Paint(int size) {
    constexpr int kSamples = 8;
    std::vector<unsigned char> out(static_cast<std::size_t>(size) * size * 4);
    const double unit = kCanvas / size;
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, a = 0;  // premultiplied sums over the samples
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double x = (px + (sx + 0.5) / kSamples) * unit;
                    const double y = (py + (sy + 0.5) / kSamples) * unit;
                    double cr = 0, cg = 0, cb = 0, ca = 0;
                    for (const Shape& s : Drawing()) {
                        if (!Inside(s, x, y)) continue;
                        const double k = s.colour.a;
                        cr = s.colour.r * k + cr * (1 - k);
                        cg = s.colour.g * k + cg * (1 - k);
                        cb = s.colour.b * k + cb * (1 - k);
                        ca = k + ca * (1 - k);
                    }
                    r += cr, g += cg, b += cb, a += ca;
                }
            }
            unsigned char* o = &out[(static_cast<std::size_t>(py) * size + px) * 4];
            const double n = kSamples * kSamples;
            o[3] = static_cast<unsigned char>(std::lround(a / n * 255));
            if (a > 0) {
                o[0] = static_cast<unsigned char>(std::lround(std::min(255.0, r / a)));
                o[1] = static_cast<unsigned char>(std::lround(std::min(255.0, g / a)));
                o[2] = static_cast<unsigned char>(std::lround(std::min(255.0, b / a)));
            }
        }
    }
    return out;
}

std::string Number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string Fill(const Colour& c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "fill=\"#%02x%02x%02x\"", c.r, c.g, c.b);
    std::string out = buf;
    if (c.a < 1) out += " fill-opacity=\"" + Number(c.a) + "\"";
    return out;
}

std::string Svg() {
    std::string out =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"512\" height=\"512\" viewBox=\"0 0 "
        "512 512\">\n  <title>Pawnflick</title>\n";
    for (const Shape& s : Drawing()) {
        switch (s.kind) {
            case Shape::RoundRect:
                out += "  <rect x=\"" + Number(s.x) + "\" y=\"" + Number(s.y) + "\" width=\"" +
                       Number(s.w) + "\" height=\"" + Number(s.h) + "\" rx=\"" + Number(s.r) +
                       "\" " + Fill(s.colour) + "/>\n";
                break;
            case Shape::Circle:
                out += "  <circle cx=\"" + Number(s.x) + "\" cy=\"" + Number(s.y) + "\" r=\"" +
                       Number(s.r) + "\" " + Fill(s.colour) + "/>\n";
                break;
            case Shape::Polygon: {
                std::string points;
                for (const Point& p : s.points)
                    points += (points.empty() ? "" : " ") + Number(p.x) + "," + Number(p.y);
                out += "  <polygon points=\"" + points + "\" " + Fill(s.colour) + "/>\n";
                break;
            }
        }
    }
    return out + "</svg>\n";
}

fs::path PngPath(const fs::path& dir, int size) {
    const std::string n = std::to_string(size);
    return dir / "hicolor" / (n + "x" + n) / "apps" / "pawnflick.png";
}

int Write(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::ofstream(dir / "pawnflick.svg", std::ios::binary) << Svg();
    for (int size : kSizes) {
        const fs::path file = PngPath(dir, size);
        fs::create_directories(file.parent_path(), ec);
        const std::vector<unsigned char> pixels = Paint(size);
        if (!stbi_write_png(file.string().c_str(), size, size, 4, pixels.data(), size * 4)) {
            std::fprintf(stderr, "icon-maker: cannot write %s\n", file.string().c_str());
            return 1;
        }
    }
    return 0;
}

// Compares pixels, not bytes: another build of the PNG encoder may pack the same picture
// differently.
int Check(const fs::path& dir) {
    int bad = 0;
    std::ifstream in(dir / "pawnflick.svg", std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), {});
    if (kept != Svg()) {
        std::fprintf(stderr, "icon-maker: %s differs from the drawing\n",
                     (dir / "pawnflick.svg").string().c_str());
        ++bad;
    }
    for (int size : kSizes) {
        const fs::path file = PngPath(dir, size);
        int w = 0, h = 0, channels = 0;
        unsigned char* got = stbi_load(file.string().c_str(), &w, &h, &channels, 4);
        const std::vector<unsigned char> want = Paint(size);
        if (!got || w != size || h != size || std::memcmp(got, want.data(), want.size()) != 0) {
            std::fprintf(stderr, "icon-maker: %s differs from the drawing (run icon-maker %s)\n",
                         file.string().c_str(), dir.string().c_str());
            ++bad;
        }
        stbi_image_free(got);
    }
    return bad == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") != 0) return Write(argv[1]);
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0) return Check(argv[2]);
    std::fprintf(stderr, "usage: icon-maker OUTDIR | icon-maker --check DIR\n");
    return 2;
}
