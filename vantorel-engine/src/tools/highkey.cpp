#include "tools/tool.hpp"

namespace vantorel::engine::develop {

// High key's chain takes the wide blur, every other tool's the plain one.
RenderTarget blur_for_tool(Engine& engine, std::string_view tool, gpu::CommandEncoder& encoder, const RenderTarget& src,
                           float sigma) {
    if (tool == "highkey") return engine.blur_wide(encoder, src, sigma);
    return engine.blur(encoder, src, sigma);
}

}  // namespace vantorel::engine::develop
