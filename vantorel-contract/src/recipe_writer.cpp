#include "vantorel/contract/recipe_writer.hpp"

#include <span>
#include <string_view>

#include "vantorel/contract/json.hpp"

namespace vantorel {

namespace {

// Appends `"key":` members, commas between them, into one growing buffer.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    Writer& open(char c) {
        out_ += c;
        first_ = true;
        return *this;
    }
    Writer& close(char c) {
        out_ += c;
        first_ = false;
        return *this;
    }
    Writer& key(std::string_view k) {
        if (!first_) out_ += ',';
        first_ = true;
        json::append_string(out_, k);
        out_ += ':';
        return *this;
    }
    // Separates array elements.
    Writer& element() {
        if (!first_) out_ += ',';
        first_ = true;
        return *this;
    }
    void done() { first_ = false; }

    void text(std::string_view s) { json::append_string(out_, s), done(); }
    void boolean(bool b) { out_ += b ? "true" : "false", done(); }
    void f32(float f) { json::append_f32(out_, f), done(); }
    void uint(unsigned v) { out_ += std::to_string(v), done(); }
    void object(const json::Object& o) { json::append(out_, o), done(); }
    void floats(std::span<const float> values) {
        open('[');
        for (float f : values) element().f32(f);
        close(']');
    }
    template <class T, class F>
    void list(const std::vector<T>& items, F&& write) {
        open('[');
        for (const T& item : items) {
            element();
            write(*this, item);
        }
        close(']');
    }

private:
    std::string& out_;
    bool first_ = true;
};

void write_stroke(Writer& w, const Stroke& s) {
    w.open('{');
    w.key("points").list(s.points, [](Writer& x, const std::vector<float>& p) { x.floats(p); });
    w.key("size").f32(s.size);
    w.key("softness").f32(s.softness);
    w.key("flow").f32(s.flow);
    if (s.erase) w.key("erase").boolean(*s.erase);
    w.close('}');
}

void write_shape(Writer& w, const MaskShape& shape) {
    w.open('{');
    w.key("type").text(name_of(shape.kind()));
    struct Visit {
        Writer& w;
        void operator()(const MaskShape::Brush& s) { w.key("strokes").list(s.strokes, write_stroke); }
        void operator()(const MaskShape::Linear& s) {
            w.key("from").floats(s.from);
            w.key("to").floats(s.to);
        }
        void operator()(const MaskShape::Radial& s) {
            w.key("center").floats(s.center);
            w.key("radius").floats(s.radius);
            w.key("angle").f32(s.angle);
            w.key("feather").f32(s.feather);
        }
        void operator()(const MaskShape::Color& s) {
            w.key("color").floats(s.color);
            w.key("range").f32(s.range);
            w.key("softness").f32(s.softness);
        }
        void operator()(const MaskShape::Luma& s) {
            w.key("low").f32(s.low);
            w.key("high").f32(s.high);
            w.key("softness").f32(s.softness);
        }
        void operator()(const MaskShape::Depth& s) {
            w.key("near").f32(s.near);
            w.key("far").f32(s.far);
            w.key("softness").f32(s.softness);
        }
        void operator()(const MaskShape::Ai& s) { w.key("target").text(name_of(s.target)); }
        void operator()(const MaskShape::Object& s) {
            w.key("points").list(s.points, [](Writer& x, const ClickPoint& p) {
                x.open('[');
                x.element().f32(p.x);
                x.element().f32(p.y);
                x.element().uint(p.label);
                x.close(']');
            });
            w.key("asset").text(s.asset);
        }
    };
    std::visit(Visit{w}, shape.shape);
    w.close('}');
}

void write_node(Writer& w, const MaskNode& n) {
    w.open('{');
    w.key("id").text(n.id);
    w.key("name").text(n.name);
    w.key("op").text(name_of(n.op));
    w.key("invert").boolean(n.invert);
    w.key("enabled").boolean(n.enabled);
    w.key("opacity").f32(n.opacity);
    w.key("shape");
    write_shape(w, n.shape);
    w.close('}');
}

void write_mask(Writer& w, const Mask& m) {
    w.open('{');
    w.key("nodes").list(m.nodes, write_node);
    w.key("invert").boolean(m.invert);
    w.key("feather").f32(m.feather);
    w.key("shift").f32(m.shift);
    w.key("density").f32(m.density);
    w.close('}');
}

void write_edit(Writer& w, const Edit& e) {
    w.open('{');
    w.key("id").text(e.id);
    w.key("tool").text(e.tool);
    w.key("enabled").boolean(e.enabled);
    w.key("params").object(e.params);
    if (e.mask) {
        w.key("mask");
        write_mask(w, *e.mask);
    }
    w.close('}');
}

void write_layer(Writer& w, const Layer& l) {
    w.open('{');
    w.key("id").text(l.id);
    w.key("name").text(l.name);
    w.key("kind").text(name_of(l.kind));
    if (l.asset) w.key("asset").text(*l.asset);
    w.key("enabled").boolean(l.enabled);
    w.key("opacity").f32(l.opacity);
    w.key("blend").text(name_of(l.blend));
    w.key("x").f32(l.x);
    w.key("y").f32(l.y);
    w.key("scale").f32(l.scale);
    w.key("rotate").f32(l.rotate);
    w.key("flipX").boolean(l.flipX);
    if (l.mask) {
        w.key("mask");
        write_mask(w, *l.mask);
    }
    w.key("edits").list(l.edits, write_edit);
    w.close('}');
}

void write_geometry(Writer& w, const Geometry& g) {
    w.open('{');
    w.key("crop").floats(g.crop);
    w.key("aspect").text(g.aspect);
    w.key("angle").f32(g.angle);
    w.key("quarter").uint(g.quarter);
    w.key("flipX").boolean(g.flipX);
    w.key("flipY").boolean(g.flipY);
    w.key("vertical").f32(g.vertical);
    w.key("horizontal").f32(g.horizontal);
    w.key("scaleX").f32(g.scaleX);
    w.close('}');
}

}  // namespace

std::string recipe_to_json(const Recipe& r) {
    std::string out;
    out.reserve(128);
    Writer w(out);
    w.open('{');
    w.key("version").uint(r.version);
    w.key("profile").text(name_of(r.profile));
    if (r.profileAsset) w.key("profileAsset").text(*r.profileAsset);
    if (r.profileName) w.key("profileName").text(*r.profileName);
    w.key("edits").list(r.edits, write_edit);
    w.key("layers").list(r.layers, write_layer);
    w.key("geometry");
    write_geometry(w, r.geometry);
    w.close('}');
    return out;
}

std::string box_to_json(const std::array<float, 4>& box) {
    std::string out;
    Writer(out).floats(box);
    return out;
}

}  // namespace vantorel
