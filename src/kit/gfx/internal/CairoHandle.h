#pragma once
#include <cairo.h>
#include <glib-object.h>

#include <memory>

namespace kit::gfx {

// Owning handles for Cairo objects: each releases its object once, on every path out of a scope.
template <auto Release>
struct ReleaseWith {
    template <typename T>
    void operator()(T* p) const {
        if (p) Release(p);
    }
};

using CairoContext = std::unique_ptr<cairo_t, ReleaseWith<cairo_destroy>>;
using CairoSurface = std::unique_ptr<cairo_surface_t, ReleaseWith<cairo_surface_destroy>>;
using CairoPattern = std::unique_ptr<cairo_pattern_t, ReleaseWith<cairo_pattern_destroy>>;
using CairoPath = std::unique_ptr<cairo_path_t, ReleaseWith<cairo_path_destroy>>;
// A GObject (the Pango context) released with g_object_unref.
template <typename T>
using GObjectRef = std::unique_ptr<T, ReleaseWith<g_object_unref>>;

}  // namespace kit::gfx
