// Pieces of the referenced content that are pure arithmetic: data: URIs of
// embedded pictures, and where markers sit on a path.
#include "engines/svg/svg_parse_internal.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace svgparse {

namespace {

// Accepts both the standard alphabet and the URL one, where '-' and '_' replace '+' and '/'. The
// result is 0 to 63, or -1 for anything else, including '=' and white space.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

}  // namespace

// Only the base64 form is decoded. On failure bytes is left empty, and a payload that decodes to
// nothing counts as failure too.
bool DecodeDataUri(std::string_view uri, size_t limit, std::string& bytes) {
    bytes.clear();
    uri = Trim(uri);
    if (!IStartsWith(uri, "data:")) return false;
    const size_t comma = uri.find(',');
    if (comma == std::string_view::npos) return false;
    const std::string_view header = uri.substr(5, comma - 5);
    bool base64 = false;
    // Walks the parts of the header between semicolons. The last part ends at header.size(), which
    // puts at one past the size and ends the loop.
    for (size_t at = 0; at <= header.size();) {
        const size_t next = std::min(header.find(';', at), header.size());
        if (IEquals(Trim(header.substr(at, next - at)), "base64")) base64 = true;
        at = next + 1;
    }
    if (!base64) return false;
    const std::string_view data = uri.substr(comma + 1);
    size_t digits = 0;
    for (char c : data) digits += Base64Value(c) >= 0;
    // The size is checked before anything is allocated, with an estimate that is never too low: 8
    // digits give 8 / 4 * 3 + 3 = 9 for 6 real bytes.
    if (digits / 4 * 3 + 3 > limit) return false;
    bytes.reserve(digits / 4 * 3 + 3);
    uint32_t accumulator = 0;
    int bits = 0;
    for (char c : data) {
        if (c == '=') break;
        const int value = Base64Value(c);
        if (value < 0) {
            if (IsSpace(c)) continue;
            bytes.clear();
            return false;
        }
        // Old bits may fall off the top of the accumulator, since only the lowest 12 are ever
        // needed. For "TQ==", 19 and 16 combine to 1232 with 12 bits held; shifting by 4 gives 77,
        // the letter M, and the 4 bits left over are dropped at '='.
        accumulator = (accumulator << 6) | static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((accumulator >> bits) & 0xFF));
        }
    }
    return !bytes.empty();
}

namespace {

struct Direction {
    bool known = false;
    double angle = 0;  // degrees
};

Direction DirectionOf(double dx, double dy) {
    // A zero vector must be reported as unknown, because atan2 would return 0 for it, which looks
    // like a real direction to the right. The negated comparison also catches NaN.
    if (!(std::fabs(dx) > 1e-12 || std::fabs(dy) > 1e-12) || !std::isfinite(dx) || !std::isfinite(dy)) return {};
    return {true, std::atan2(dy, dx) * 180 / kPi};
}

// The first of the differences that is not zero.
Direction FirstDirection(std::initializer_list<SvgPoint> from, std::initializer_list<SvgPoint> to) {
    // The lists are walked in step, and a pair of coinciding points passes the choice on to the
    // next pair.
    auto f = from.begin();
    for (auto t = to.begin(); t != to.end() && f != from.end(); ++t, ++f) {
        const Direction d = DirectionOf(double(t->x) - f->x, double(t->y) - f->y);
        if (d.known) return d;
    }
    return {};
}

struct Vertex {
    double x, y;
    Direction in, out;
};

double Bisect(const Vertex& v) {
    if (v.in.known && v.out.known) {
        double a = v.in.angle, b = v.out.angle;
        // Angles more than half a turn apart are averaged the short way round: 170 and -170 become
        // 170 and 190 and give 180, where a plain mean would give 0.
        if (std::fabs(b - a) > 180) (a < b ? a : b) += 360;
        return (a + b) / 2;
    }
    return v.in.known ? v.in.angle : v.out.known ? v.out.angle : 0;
}

}  // namespace

// Collects one vertex per Move and per segment end, with the directions of arrival and departure,
// and turns them into angles only at the end, because a Close changes earlier vertices. If the
// points run out before the verbs do, out stays empty.
void FindMarkerVertices(const SvgVerb* verbs, size_t verbCount, const SvgPoint* points, size_t pointCount,
                        size_t limit, std::vector<MarkerVertex>& out) {
    out.clear();
    // Two slots are the least that can hold both a first and a last vertex; push overwrites the
    // last slot once the limit is reached.
    if (limit < 2) limit = 2;
    std::vector<Vertex> vertices;
    size_t next = 0, subpath = 0;
    SvgPoint current{}, start{};
    bool open = false;
    // Vertices past the limit are not kept, but the last one still is.
    auto push = [&](const Vertex& v) {
        if (vertices.size() < limit) vertices.push_back(v);
        else vertices.back() = v;
    };
    auto segment = [&](Direction startDirection, Direction endDirection, SvgPoint end) {
        if (!open) return;
        // The departure direction belongs to the vertex before this segment, so it has to be
        // written before push adds the end.
        vertices.back().out = vertices.back().out.known ? vertices.back().out : startDirection;
        push({end.x, end.y, endDirection, {}});
        current = end;
    };
    for (size_t i = 0; i < verbCount; ++i) {
        switch (verbs[i]) {
            case SvgVerb::Move:
                if (next + 1 > pointCount) return;
                current = start = points[next++];
                push({current.x, current.y, {}, {}});
                subpath = vertices.size() - 1;
                open = true;
                break;
            case SvgVerb::Line: {
                if (next + 1 > pointCount) return;
                const SvgPoint p = points[next++];
                const Direction d = FirstDirection({current}, {p});
                segment(d, d, p);
                break;
            }
            case SvgVerb::Quad: {
                if (next + 2 > pointCount) return;
                const SvgPoint c = points[next], p = points[next + 1];
                next += 2;
                // A control point lying on an end gives no tangent there, so the chord from start
                // to end stands in. The cubic case does the same, trying its nearer control point,
                // then the farther one, then the chord.
                segment(FirstDirection({current, current}, {c, p}), FirstDirection({c, current}, {p, p}), p);
                break;
            }
            case SvgVerb::Cubic: {
                if (next + 3 > pointCount) return;
                const SvgPoint c1 = points[next], c2 = points[next + 1], p = points[next + 2];
                next += 3;
                segment(FirstDirection({current, current, current}, {c1, c2, p}),
                        FirstDirection({c2, c1, current}, {p, p, p}), p);
                break;
            }
            case SvgVerb::Close: {
                // A Close with no open subpath adds nothing.
                if (!open || subpath >= vertices.size()) break;
                // The closing line gets a vertex only if the path is not already back at its
                // start. Either way the last vertex then lies on the first, and the two share
                // directions so that their markers turn alike.
                if (current.x != start.x || current.y != start.y) {
                    const Direction d = FirstDirection({current}, {start});
                    segment(d, d, start);
                }
                // A closed subpath turns at its start: the closing segment
                // comes in where the first segment goes out.
                Vertex& last = vertices.back();
                Vertex& first = vertices[subpath];
                if (&last != &first) {
                    last.out = first.out;
                    first.in = last.in;
                }
                current = start;
                open = false;
                break;
            }
        }
    }
    out.reserve(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        // Start and End belong to the whole path, not to each subpath, so the ends of inner
        // subpaths are Mid. A lone vertex is Start.
        const MarkerPosition position = i == 0                       ? MarkerPosition::Start
                                        : i + 1 == vertices.size() ? MarkerPosition::End
                                                                   : MarkerPosition::Mid;
        out.push_back({vertices[i].x, vertices[i].y, Bisect(vertices[i]), position});
    }
}

}  // namespace svgparse
