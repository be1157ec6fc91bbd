#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Result.h"
#include "kit/map/MapTypes.h"

namespace kit {

class GraphicsContext;

// The offline base layer: country shapes projected at build time (the resource "countries.bin"
// made by tools/basemap), drawn as land and borders over the sea, only where they meet the view.
class BaseLayer {
public:
    struct Ring {
        MapRect box;
        std::vector<int32_t> xy;  // grid units, pairs
    };
    struct Country {
        std::string regionCode;  // two letters, "--" when none
        std::string name;
        MapRect box;  // of its largest ring
        std::vector<Ring> rings;
    };

    static Result<std::shared_ptr<BaseLayer>> load(const std::filesystem::path& file);
    // The shared layer from the resources, loaded once; none (and one console line) when the
    // resource is missing or unreadable.
    static std::shared_ptr<BaseLayer> shared();

    const std::vector<Country>& countries() const { return m_countries; }
    const Country* country(const std::string& regionCode) const;
    // Draws into a context whose origin is the view's top-left corner: map rect `visible` fills
    // a view of `size` points.
    void draw(GraphicsContext& ctx, const MapRect& visible, double width, double height) const;

private:
    double m_unit = 16;  // map points per grid unit
    std::vector<Country> m_countries;
};

}  // namespace kit
