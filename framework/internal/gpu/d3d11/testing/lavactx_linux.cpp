/*
 * Turns device-context calls into Vulkan work. Created things are stored as objects in a map and
 * handed out as numeric ids, and the setters only record ids. The ids are looked up when
 * DrawInstanced reaches impl::draw, which finds or builds a pipeline, copies changed buffers to
 * the GPU and fills a fresh descriptor set. Draws, clears, uploads, copies and reads all record
 * through impl::run, which waits for the queue, so temporary buffers and pools can be freed as
 * soon as it returns. The first error stays in impl::failure, where Failure and Read report it.
 */
#include "framework/internal/gpu/d3d11/testing/lavactx.h"

#include <fmt/format.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <tuple>

#include "framework/base/testing/vulkan/vulkan_device.h"
#include "framework/internal/gpu/d3d11/testing/glslc.h"

namespace vesk::gpu::d3d11::testing {

namespace {

// The registers as glslc places them (glslc.h): textures keep their numbers,
// the sampler is at 16, constant buffers from 20.
constexpr uint32_t kTextureSlots = 12;
// Binding 16 leaves a gap after the textures, which take bindings 0 to 11. These numbers go into
// both the set layout in open and the descriptor writes in draw, so the two stay in step with the
// shaders.
constexpr uint32_t kSamplerBinding = 16;
constexpr uint32_t kBufferBinding = 20;
// With three slots the constant buffers take bindings 20, 21 and 22.
constexpr uint32_t kBufferSlots = 3;
// Constant buffers are bound at least this large, so that a program's block
// never reaches past the bound range.
constexpr size_t kMinUniform = 256;
// Negative as a signed number, which is what the hr < 0 test in CreateSwapChainForHwnd relies on.
constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057u);

// Pairs a Vulkan format with its texel size. |bpp| is in bytes, not bits: staging rows and
// read-back sizes are computed from it.
struct formatInfo {
  VkFormat vk;
  uint32_t bpp;
};

// An empty result means the format is not supported. CreateTexture2D refuses such a format, while
// pipeline falls back to four floats for a vertex attribute.
std::optional<formatInfo> formatOf(uint32_t dxgi) {
  switch (dxgi) {
    case kFormatR8: return formatInfo{VK_FORMAT_R8_UNORM, 1};
    case kFormatR8G8: return formatInfo{VK_FORMAT_R8G8_UNORM, 2};
    case 28: return formatInfo{VK_FORMAT_R8G8B8A8_UNORM, 4};
    case kFormatBGRA8: return formatInfo{VK_FORMAT_B8G8R8A8_UNORM, 4};
    case kFormatRGBA32F: return formatInfo{VK_FORMAT_R32G32B32A32_SFLOAT, 16};
    default: return std::nullopt;
  }
}

// Takes Direct3D 11's own blend numbers. Values without a case, such as the gap from 12 to 15,
// become ZERO. The factors 16 to 19 read the pixel shader's second output, so a pipeline using
// them needs the module from DualSourceOutputs.
VkBlendFactor blendFactor(uint32_t d3d) {
  switch (d3d) {
    case 1: return VK_BLEND_FACTOR_ZERO;
    case 2: return VK_BLEND_FACTOR_ONE;
    case 3: return VK_BLEND_FACTOR_SRC_COLOR;
    case 4: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case 5: return VK_BLEND_FACTOR_SRC_ALPHA;
    case 6: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case 7: return VK_BLEND_FACTOR_DST_ALPHA;
    case 8: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case 9: return VK_BLEND_FACTOR_DST_COLOR;
    case 10: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case 11: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    case 16: return VK_BLEND_FACTOR_SRC1_COLOR;
    case 17: return VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR;
    case 18: return VK_BLEND_FACTOR_SRC1_ALPHA;
    case 19: return VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
    default: return VK_BLEND_FACTOR_ZERO;
  }
}

// The value 1 (add) has no case of its own and takes the default, as does any unknown number.
VkBlendOp blendOp(uint32_t d3d) {
  switch (d3d) {
    case 2: return VK_BLEND_OP_SUBTRACT;
    case 3: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case 4: return VK_BLEND_OP_MIN;
    case 5: return VK_BLEND_OP_MAX;
    default: return VK_BLEND_OP_ADD;
  }
}

// Decides which module of a pixel shader pipeline asks for. The factors count only while blending
// is on: a disabled state with SrcBlend 16 still returns false and gets the plain module.
bool readsSecondOutput(const renderTargetBlend& b) {
  if (b.BlendEnable == 0) return false;
  for (uint32_t f : {b.SrcBlend, b.DestBlend, b.SrcBlendAlpha, b.DestBlendAlpha}) {
    if (f >= 16 && f <= 19) return true;
  }
  return false;
}

// The name of a SPIR-V program's first entry point.
std::string entryOf(std::span<const uint8_t> code) {
  // The bytes are copied into words because the span need not be aligned for 32-bit reads. A tail
  // shorter than four bytes is dropped.
  std::vector<uint32_t> w(code.size() / 4);
  std::memcpy(w.data(), code.data(), w.size() * 4);
  // Instructions start after SPIR-V's five-word header. Each one's first word holds the opcode in
  // its low half and its length in words, that first word included, in its high half.
  for (size_t i = 5; i < w.size();) {
    const uint32_t op = w[i] & 0xffff, n = w[i] >> 16;
    // A length of zero would keep the loop in place forever, and one that runs past the end would
    // read outside |w|. Both end the search and give the fallback name.
    if (n == 0 || i + n > w.size()) break;
    // Opcode 15 is OpEntryPoint: the execution model and function id come first, then the name
    // from the fourth word. With n = 5 the name can fill at most (5 - 3) * 4 = 8 bytes, which
    // bounds strnlen if no terminator is found.
    if (op == 15 && n >= 4) {
      const char* name = reinterpret_cast<const char*>(&w[i + 3]);
      return std::string(name, strnlen(name, (n - 3) * 4));
    }
    i += n;
  }
  return "main";
}

// An image with what is needed to draw to it and to size copies. |fb| exists just for textures
// made with |target| set, so drawing and clearing test |target| first. The handles are plain
// values that are released through impl::freeTexture.
struct texture : vesk::testing::vulkan::Image {
  VkFramebuffer fb = VK_NULL_HANDLE;
  formatInfo format{};
  uint32_t w = 0, h = 0;
  bool target = false;
};

using gpuBuffer = vesk::testing::vulkan::Buffer;

enum class kind { texture, view, buffer, shader, blend, layout, other, swapChain };

// One record serves every kind of id, with |k| telling which fields mean something. Kind other
// marks ids that need no data, such as queries and sampler states; a find for a specific kind does
// not return them.
struct object {
  kind k = kind::other;
  texture tex;                // kind::texture
  Object of = 0;              // views: their texture; swap chains: the back buffer
  std::vector<uint8_t> bytes; // buffers: their contents; shaders: their code
  uint64_t version = 0;       // buffers: counts the writes
  // Starts at a value |version| does not have, so that the first use in a draw always copies the
  // contents, even for a buffer that was never written.
  uint64_t uploaded = ~uint64_t{0};
  gpuBuffer gpu;              // buffers: the copy draws read
  bool pixel = false;         // shaders
  std::string entry;          // shaders
  VkShaderModule module = VK_NULL_HANDLE;
  // The same code adapted for dual-source blending. It is built apart from |module| because one
  // pixel shader can be drawn with both sorts of blend state.
  VkShaderModule dualModule = VK_NULL_HANDLE;
  blendDesc blend;                      // blend states
  std::vector<inputElement> elements;   // input layouts
};

}  // namespace

// Holds the Vulkan objects, the id map and the bound state. Bound state is kept as ids, where 0
// means nothing bound, and is resolved again at each draw.
struct LavapipeContext::impl {
  std::unique_ptr<vesk::testing::vulkan::VulkanDevice> vk;
  VkDevice dev = VK_NULL_HANDLE;
  VkSampler sampler = VK_NULL_HANDLE;
  VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkRenderPass pass = VK_NULL_HANDLE;
  // One transparent texel that stands in for texture slots with nothing bound, so that every
  // descriptor in the set is valid.
  texture none;
  // A buffer bound in place of constant buffers that are not set, for the same reason as |none|.
  gpuBuffer zeros;
  std::map<Object, object> objects;
  // Ids start at 1 and only grow, so 0 can mean "nothing" and an id is not reused. The pipeline
  // cache depends on this, since it is keyed by ids.
  Object next = 1;
  std::map<std::tuple<Object, Object, Object, Object, uint32_t>, VkPipeline> pipelines;
  Status failure = Ok();

  // The bound state.
  Object rtv = 0, vs = 0, ps = 0, blend = 0, inputLayout = 0, vb = 0;
  uint32_t stride = 0;
  float vw = 0, vh = 0;
  Scissor scissor;
  std::array<Object, 16> views{};
  Object vsBuffer = 0;
  std::array<Object, kBufferSlots> psBuffers{};

  // Runs before the members are destroyed, so |vk| still holds the device here. If open failed
  // before there was a device, there is nothing to destroy. If it failed later, some handles are
  // still null, which the vkDestroy calls accept.
  ~impl() {
    if (dev == VK_NULL_HANDLE) return;
    vkDeviceWaitIdle(dev);
    for (auto& [key, pl] : pipelines) vkDestroyPipeline(dev, pl, nullptr);
    for (auto& [id, o] : objects) {
      freeTexture(o.tex);
      freeBuffer(o.gpu);
      if (o.module != VK_NULL_HANDLE) vkDestroyShaderModule(dev, o.module, nullptr);
      if (o.dualModule != VK_NULL_HANDLE) vkDestroyShaderModule(dev, o.dualModule, nullptr);
    }
    freeTexture(none);
    freeBuffer(zeros);
    vkDestroyRenderPass(dev, pass, nullptr);
    vkDestroyPipelineLayout(dev, layout, nullptr);
    vkDestroyDescriptorSetLayout(dev, setLayout, nullptr);
    vkDestroySampler(dev, sampler, nullptr);
  }

  // The framebuffer refers to the image's view, so it goes first. Resetting |t| leaves no stale
  // handles behind for a second free.
  void freeTexture(texture& t) {
    if (t.fb != VK_NULL_HANDLE) vkDestroyFramebuffer(dev, t.fb, nullptr);
    vk->Free(t);
    t = texture{};
  }
  void freeBuffer(gpuBuffer& b) { vk->Free(b); }

  bool check(VkResult r, const char* what) {
    if (r == VK_SUCCESS) return true;
    // A Status is true when it is good, so this stores an error only while none has been stored.
    // Later errors are often consequences of the first and do not replace it.
    if (failure) failure = Fail(Error(fmt::format("lavapipe: {} failed ({})", what, static_cast<int>(r))));
    return false;
  }
  // Keeps the first failure; |out| takes the value when there is one.
  template <typename T, typename U>
  bool check(Result<T> r, U& out) {
    if (!r) {
      if (failure) failure = Fail(r.error());
      return false;
    }
    out = std::move(*r);
    return true;
  }

  Object add(object o) {
    const Object id = next++;
    objects.emplace(id, std::move(o));
    return id;
  }
  // Gives null for id 0, an unknown id or an object of another kind. The pointer stays good while
  // other objects are added, because std::map does not move its nodes and nothing here erases
  // them.
  object* find(Object id, kind k) {
    auto it = objects.find(id);
    return it == objects.end() || it->second.k != k ? nullptr : &it->second;
  }
  // The texture of a texture or of a view.
  texture* textureOf(Object id) {
    auto it = objects.find(id);
    if (it == objects.end()) return nullptr;
    // This goes one step deep at most: views are created from textures, not from other views. A
    // swap chain's id gives null here; its texture is reached through GetBuffer.
    if (it->second.k == kind::view) return textureOf(it->second.of);
    return it->second.k == kind::texture ? &it->second.tex : nullptr;
  }

  bool makeBuffer(size_t size, VkBufferUsageFlags usage, gpuBuffer& b) {
    return check(vk->MakeBuffer(size, usage), b);
  }

  // Records with |fill| and waits for the GPU: every earlier write is seen.
  bool run(const std::function<void(VkCommandBuffer)>& fill) {
    VkCommandBuffer cmd;
    VkCommandBufferAllocateInfo cai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    cai.commandPool = vk->pool;
    cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cai.commandBufferCount = 1;
    if (!check(vkAllocateCommandBuffers(dev, &cai, &cmd), "vkAllocateCommandBuffers")) return false;
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    bool ok = check(vkBeginCommandBuffer(cmd, &bi), "vkBeginCommandBuffer");
    if (ok) {
      // Makes writes by the host and by earlier submissions visible to what |fill| records.
      // Waiting for the queue settles the order, but a memory dependency is still needed for the
      // caches.
      VkMemoryBarrier mb{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
      mb.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT | VK_ACCESS_HOST_WRITE_BIT;
      mb.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
      vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_HOST_BIT,
                           VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &mb, 0, nullptr, 0, nullptr);
      fill(cmd);
      vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &mb, 0,
                           nullptr, 0, nullptr);
      ok = check(vkEndCommandBuffer(cmd), "vkEndCommandBuffer");
    }
    if (ok) {
      VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
      submit.commandBufferCount = 1;
      submit.pCommandBuffers = &cmd;
      ok = check(vkQueueSubmit(vk->queue, 1, &submit, VK_NULL_HANDLE), "vkQueueSubmit") &&
           check(vkQueueWaitIdle(vk->queue), "vkQueueWaitIdle");
    }
    vkFreeCommandBuffers(dev, vk->pool, 1, &cmd);
    return ok;
  }

  // On failure |t| may be partly built, and the caller has to free it, as CreateTexture2D does. A
  // target also needs |pass| to exist already, because its framebuffer is made against it.
  bool makeTexture(uint32_t w, uint32_t h, formatInfo f, bool target, texture& t) {
    t.format = f;
    t.w = w;
    t.h = h;
    t.target = target;
    const VkImageUsageFlags usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                    VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                    (target ? VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT : 0);
    vesk::testing::vulkan::Image img;
    if (!check(vk->MakeImage({f.vk, w, h, usage}), img)) return false;
    // Replaces only the Image part of |t|, keeping the size and format set above.
    static_cast<vesk::testing::vulkan::Image&>(t) = img;
    if (target && !check(vk->MakeFramebuffer(pass, t.view, w, h), t.fb)) return false;
    // Everything lives in the general layout; new textures start transparent.
    return run([&](VkCommandBuffer cmd) {
      VkImageMemoryBarrier ib{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
      ib.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
      // An undefined old layout lets Vulkan discard the contents, which is fine as the clear below
      // writes every texel.
      ib.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
      ib.newLayout = VK_IMAGE_LAYOUT_GENERAL;
      ib.srcQueueFamilyIndex = ib.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      ib.image = t.image;
      ib.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                           nullptr, 1, &ib);
      const VkClearColorValue zero{};
      const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      vkCmdClearColorImage(cmd, t.image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
    });
  }

  // Writes the box |r| of |t| from |data|, rows |pitch| bytes apart.
  void upload(texture& t, Scissor r, const void* data, uint32_t pitch) {
    r = r.Intersect(Scissor{0, 0, static_cast<int32_t>(t.w), static_cast<int32_t>(t.h)});
    if (r.Empty() || data == nullptr) return;
    const uint32_t bw = static_cast<uint32_t>(r.Right - r.Left), bh = static_cast<uint32_t>(r.Bottom - r.Top);
    // Staging rows are packed whatever |pitch| is: a 3 by 2 box of a two-byte format has rows of 6
    // bytes and takes 12 in all. The copy leaves bufferRowLength at 0, which Vulkan reads as
    // packed rows.
    const size_t row = static_cast<size_t>(bw) * t.format.bpp;
    gpuBuffer staging;
    if (!makeBuffer(row * bh, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, staging)) return;
    for (uint32_t y = 0; y < bh; y++) {
      std::memcpy(static_cast<uint8_t*>(staging.map) + y * row, static_cast<const uint8_t*>(data) + size_t{y} * pitch,
                  row);
    }
    run([&](VkCommandBuffer cmd) {
      VkBufferImageCopy c{};
      c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      c.imageOffset = {r.Left, r.Top, 0};
      c.imageExtent = {bw, bh, 1};
      vkCmdCopyBufferToImage(cmd, staging.buf, t.image, VK_IMAGE_LAYOUT_GENERAL, 1, &c);
    });
    freeBuffer(staging);
  }

  // The copy of buffer |id| that draws read, brought up to date.
  const gpuBuffer* synced(Object id, VkBufferUsageFlags usage) {
    object* o = find(id, kind::buffer);
    if (o == nullptr) return nullptr;
    // A 48-byte constant buffer gets 256 bytes here, while a 1000-byte vertex buffer keeps its own
    // size.
    if (o->gpu.buf == VK_NULL_HANDLE && !makeBuffer(std::max(o->bytes.size(), kMinUniform), usage, o->gpu)) {
      return nullptr;
    }
    // A new buffer has version 0 and is copied at its first draw. Unmap makes the version 1, so
    // the next draw copies once more, and draws after that skip the copy until another write.
    if (o->uploaded != o->version) {
      std::memcpy(o->gpu.map, o->bytes.data(), o->bytes.size());
      o->uploaded = o->version;
    }
    return &o->gpu;
  }

  // Modules are built when a pipeline first needs them, since the choice depends on the blend
  // state bound at the draw. A failed build leaves the handle null, so a later call tries again.
  VkShaderModule moduleOf(object& s, bool dual) {
    VkShaderModule& m = dual ? s.dualModule : s.module;
    if (m != VK_NULL_HANDLE) return m;
    const Bytes code = dual ? DualSourceOutputs(s.bytes) : s.bytes;
    check(vk->MakeModule(code), m);
    return m;
  }

  // Finds or builds the pipeline for the bound shaders, blend state, input layout and stride.
  // Caching by id is sound because these objects do not change once created. Viewport and scissor
  // are set while recording a draw, so they are not part of the key. A null result makes draw give
  // up.
  VkPipeline pipeline() {
    const auto key = std::make_tuple(vs, ps, blend, inputLayout, stride);
    if (auto it = pipelines.find(key); it != pipelines.end()) return it->second;
    object* v = find(vs, kind::shader);
    object* f = find(ps, kind::shader);
    if (v == nullptr || f == nullptr) return VK_NULL_HANDLE;
    const object* bl = find(blend, kind::blend);
    const renderTargetBlend rt = bl != nullptr ? bl->blend.RenderTarget[0] : renderTargetBlend{};
    vesk::testing::vulkan::PipelineDesc pd;
    pd.vs = moduleOf(*v, false);
    pd.ps = moduleOf(*f, readsSecondOutput(rt));
    pd.vsEntry = v->entry.c_str();
    pd.psEntry = f->entry.c_str();
    if (pd.vs == VK_NULL_HANDLE || pd.ps == VK_NULL_HANDLE) return VK_NULL_HANDLE;
    std::vector<VkVertexInputAttributeDescription> attrs;
    if (const object* l = find(inputLayout, kind::layout); l != nullptr) {
      for (size_t i = 0; i < l->elements.size(); i++) {
        const std::optional<formatInfo> fi = formatOf(l->elements[i].Format);
        // An attribute's shader location is its index in the layout, not its semantic name, so the
        // vertex shader's inputs must be numbered in the order of the elements. All of them read
        // from vertex binding 0.
        attrs.push_back({static_cast<uint32_t>(i), 0, fi ? fi->vk : VK_FORMAT_R32G32B32A32_SFLOAT,
                         l->elements[i].AlignedByteOffset});
      }
    }
    pd.attributes = attrs;
    pd.stride = stride;
    pd.blend.blendEnable = rt.BlendEnable != 0 ? VK_TRUE : VK_FALSE;
    pd.blend.srcColorBlendFactor = blendFactor(rt.SrcBlend);
    pd.blend.dstColorBlendFactor = blendFactor(rt.DestBlend);
    pd.blend.colorBlendOp = blendOp(rt.BlendOp);
    pd.blend.srcAlphaBlendFactor = blendFactor(rt.SrcBlendAlpha);
    pd.blend.dstAlphaBlendFactor = blendFactor(rt.DestBlendAlpha);
    pd.blend.alphaBlendOp = blendOp(rt.BlendOpAlpha);
    // Without a blend state all four channels are written. With one, only the low four bits of its
    // mask count.
    pd.blend.colorWriteMask = bl != nullptr ? rt.RenderTargetWriteMask & 0xf : 0xf;
    pd.layout = layout;
    pd.pass = pass;
    VkPipeline pl = VK_NULL_HANDLE;
    if (!check(vk->MakePipeline(pd), pl)) return VK_NULL_HANDLE;
    pipelines[key] = pl;
    return pl;
  }

  // Checks whatever could make the draw pointless before creating anything: no target, an empty
  // scissor or no pipeline means a silent return. The scissor is cut to the target first, because
  // Vulkan does not accept negative scissor offsets.
  void draw(uint32_t vertices, uint32_t instances, uint32_t startVertex, uint32_t startInstance) {
    texture* target = textureOf(rtv);
    if (target == nullptr || !target->target) return;
    const Scissor sc = scissor.Intersect(Scissor{0, 0, static_cast<int32_t>(target->w), static_cast<int32_t>(target->h)});
    if (sc.Empty()) return;
    const VkPipeline pl = pipeline();
    if (pl == VK_NULL_HANDLE) return;
    const gpuBuffer* vertexBuffer = nullptr;
    // Without an input layout no vertex buffer is needed, as for shaders that compute positions
    // from the vertex index. With a layout, a missing buffer cancels the draw.
    if (inputLayout != 0) {
      vertexBuffer = synced(vb, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
      if (vertexBuffer == nullptr) return;
    }
    // The pool holds exactly one set and lives for this draw only. That is enough because run
    // returns after the GPU has finished with it.
    VkDescriptorPool pool;
    const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, kTextureSlots},
                                          {VK_DESCRIPTOR_TYPE_SAMPLER, 1},
                                          {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kBufferSlots}};
    VkDescriptorPoolCreateInfo dpi{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    dpi.maxSets = 1;
    dpi.poolSizeCount = 3;
    dpi.pPoolSizes = sizes;
    if (!check(vkCreateDescriptorPool(dev, &dpi, nullptr, &pool), "vkCreateDescriptorPool")) return;
    VkDescriptorSet set;
    VkDescriptorSetAllocateInfo dai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    dai.descriptorPool = pool;
    dai.descriptorSetCount = 1;
    dai.pSetLayouts = &setLayout;
    if (check(vkAllocateDescriptorSets(dev, &dai, &set), "vkAllocateDescriptorSets")) {
      std::array<VkDescriptorImageInfo, kTextureSlots> images{};
      for (uint32_t i = 0; i < kTextureSlots; i++) {
        const texture* t = textureOf(views[i]);
        // Only the first 12 of the 16 recorded views reach the shader. The image layout is GENERAL
        // because makeTexture puts every texture there.
        images[i] = {VK_NULL_HANDLE, t != nullptr ? t->view : none.view, VK_IMAGE_LAYOUT_GENERAL};
      }
      const VkDescriptorImageInfo samp{sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
      std::array<VkDescriptorBufferInfo, kBufferSlots> buffers{};
      // Both stages share binding 20. The vertex stage's buffer takes it when one is set, and the
      // pixel stage's slot 0 is used otherwise; pixel slots 1 and 2 have bindings 21 and 22.
      const Object bound[kBufferSlots] = {vsBuffer != 0 ? vsBuffer : psBuffers[0], psBuffers[1], psBuffers[2]};
      for (uint32_t i = 0; i < kBufferSlots; i++) {
        const gpuBuffer* b = synced(bound[i], VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
        if (b == nullptr) b = &zeros;
        buffers[i] = {b->buf, 0, VK_WHOLE_SIZE};
      }
      VkWriteDescriptorSet writes[2 + kBufferSlots]{};
      writes[0] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, set, 0, 0, kTextureSlots,
                   VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, images.data(), nullptr, nullptr};
      writes[1] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, set, kSamplerBinding, 0, 1,
                   VK_DESCRIPTOR_TYPE_SAMPLER, &samp, nullptr, nullptr};
      for (uint32_t i = 0; i < kBufferSlots; i++) {
        writes[2 + i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, set, kBufferBinding + i, 0, 1,
                         VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, nullptr, &buffers[i], nullptr};
      }
      vkUpdateDescriptorSets(dev, 2 + kBufferSlots, writes, 0, nullptr);
      run([&](VkCommandBuffer cmd) {
        VkRenderPassBeginInfo rbi{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
        rbi.renderPass = pass;
        rbi.framebuffer = target->fb;
        rbi.renderArea = {{0, 0}, {target->w, target->h}};
        vkCmdBeginRenderPass(cmd, &rbi, VK_SUBPASS_CONTENTS_INLINE);
        // A negative height keeps Direct3D's clip space: y up.
        const VkViewport viewport{0, vh, vw, -vh, 0, 1};
        vkCmdSetViewport(cmd, 0, 1, &viewport);
        const VkRect2D r{{sc.Left, sc.Top},
                         {static_cast<uint32_t>(sc.Right - sc.Left), static_cast<uint32_t>(sc.Bottom - sc.Top)}};
        vkCmdSetScissor(cmd, 0, 1, &r);
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pl);
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0, nullptr);
        if (vertexBuffer != nullptr) {
          const VkDeviceSize zero = 0;
          vkCmdBindVertexBuffers(cmd, 0, 1, &vertexBuffer->buf, &zero);
        }
        vkCmdDraw(cmd, vertices, instances, startVertex, startInstance);
        vkCmdEndRenderPass(cmd);
      });
    }
    vkDestroyDescriptorPool(dev, pool, nullptr);
  }

  // Clears inside a render pass with vkCmdClearAttachments, which can take several rectangles and
  // ignores the bound scissor, blend state and shaders. Null |rects| means the whole target,
  // whatever |n| is.
  void clear(Object view, const float color[4], const Scissor* rects, uint32_t n) {
    texture* t = textureOf(view);
    if (t == nullptr || !t->target) return;
    VkClearValue value;
    std::memcpy(value.color.float32, color, 16);
    run([&](VkCommandBuffer cmd) {
      VkRenderPassBeginInfo rbi{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
      rbi.renderPass = pass;
      rbi.framebuffer = t->fb;
      rbi.renderArea = {{0, 0}, {t->w, t->h}};
      vkCmdBeginRenderPass(cmd, &rbi, VK_SUBPASS_CONTENTS_INLINE);
      std::vector<VkClearRect> areas;
      const Scissor whole{0, 0, static_cast<int32_t>(t->w), static_cast<int32_t>(t->h)};
      for (uint32_t i = 0; i < (rects != nullptr ? n : 1); i++) {
        const Scissor r = rects != nullptr ? rects[i].Intersect(whole) : whole;
        // Vulkan does not allow clear rectangles without area, so those outside the target are
        // left out. If none remain, the pass runs without a clear and the target keeps its
        // contents.
        if (r.Empty()) continue;
        areas.push_back({{{r.Left, r.Top}, {static_cast<uint32_t>(r.Right - r.Left), static_cast<uint32_t>(r.Bottom - r.Top)}},
                         0, 1});
      }
      const VkClearAttachment a{VK_IMAGE_ASPECT_COLOR_BIT, 0, value};
      if (!areas.empty()) vkCmdClearAttachments(cmd, 1, &a, static_cast<uint32_t>(areas.size()), areas.data());
      vkCmdEndRenderPass(cmd);
    });
  }

  // Creates what all draws share. The order matters: the pipeline layout needs the set layout, and
  // makeTexture and makeBuffer need the device. On failure the partly built state is left to
  // ~impl.
  Status open() {
    ASSIGN_OR_RETURN(vk, vesk::testing::vulkan::VulkanDevice::Open());
    dev = vk->device;
    VkSamplerCreateInfo si{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    // This is the one sampler every shader gets: linear filtering, clamped at the edges. The
    // descriptions passed to CreateSamplerState do not change it.
    si.magFilter = si.minFilter = VK_FILTER_LINEAR;
    si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    if (!check(vkCreateSampler(dev, &si, nullptr, &sampler), "vkCreateSampler")) return failure;
    // The set has 16 bindings: textures at 0 to 11, the sampler at 16 and buffers at 20 to 22. All
    // are visible to both stages, so a single layout fits every pipeline.
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (uint32_t i = 0; i < kTextureSlots; i++) {
      bindings.push_back({i, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_ALL_GRAPHICS, nullptr});
    }
    bindings.push_back({kSamplerBinding, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_ALL_GRAPHICS, nullptr});
    for (uint32_t i = 0; i < kBufferSlots; i++) {
      bindings.push_back(
          {kBufferBinding + i, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_ALL_GRAPHICS, nullptr});
    }
    VkDescriptorSetLayoutCreateInfo dl{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    dl.bindingCount = static_cast<uint32_t>(bindings.size());
    dl.pBindings = bindings.data();
    if (!check(vkCreateDescriptorSetLayout(dev, &dl, nullptr, &setLayout), "vkCreateDescriptorSetLayout")) {
      return failure;
    }
    VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pl.setLayoutCount = 1;
    pl.pSetLayouts = &setLayout;
    if (!check(vkCreatePipelineLayout(dev, &pl, nullptr, &layout), "vkCreatePipelineLayout")) return failure;
    // Loading the attachment keeps what earlier draws left, as each draw has a render pass of its
    // own. Staying in the general layout means no transitions between drawing, sampling and
    // copying.
    const vesk::testing::vulkan::PassDesc pd{VK_FORMAT_B8G8R8A8_UNORM, VK_ATTACHMENT_LOAD_OP_LOAD,
                                             VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL,
                                             VK_IMAGE_LAYOUT_GENERAL};
    if (!check(vk->MakeRenderPass(pd), pass)) return failure;
    if (!makeTexture(1, 1, formatInfo{VK_FORMAT_R8G8B8A8_UNORM, 4}, false, none)) return failure;
    if (!makeBuffer(kMinUniform, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, zeros)) return failure;
    return Ok();
  }
};

Result<std::unique_ptr<LavapipeContext>> LavapipeContext::Open() {
  auto p = std::make_unique<impl>();
  // On an error |p| is destroyed here, which releases whatever open had already created.
  RETURN_IF_ERROR(p->open());
  return std::unique_ptr<LavapipeContext>(new LavapipeContext(std::move(p)));
}

LavapipeContext::LavapipeContext(std::unique_ptr<impl> p) : p_(std::move(p)) {}
LavapipeContext::~LavapipeContext() = default;

Status LavapipeContext::Failure() const { return p_->failure; }

Result<std::vector<uint8_t>> LavapipeContext::Read(Object id) {
  texture* t = p_->textureOf(id);
  if (t == nullptr) return Fail(Error("lavapipe: no such texture"));
  // Widening |w| first keeps the product from wrapping: 16384 * 16384 * 16 is 2^32, which would be
  // 0 in 32 bits. A 4 by 2 BGRA8 texture gives 32 bytes.
  const size_t size = size_t{t->w} * t->h * t->format.bpp;
  gpuBuffer out;
  if (!p_->makeBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, out)) return Fail(p_->failure.error());
  p_->run([&](VkCommandBuffer cmd) {
    VkBufferImageCopy c{};
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.imageExtent = {t->w, t->h, 1};
    vkCmdCopyImageToBuffer(cmd, t->image, VK_IMAGE_LAYOUT_GENERAL, out.buf, 1, &c);
  });
  std::vector<uint8_t> bytes(size);
  std::memcpy(bytes.data(), out.map, size);
  p_->freeBuffer(out);
  // The failure is sticky, so an error from any earlier call also makes Read fail instead of
  // returning texels that may be wrong. The buffer is freed before this return.
  RETURN_IF_ERROR(p_->failure);
  return bytes;
}

// The object carries no data; the caller just gets a fresh id that is not 0.
int32_t LavapipeContext::CreateQuery(uint32_t, Object* out) {
  *out = p_->add(object{});
  return kOK;
}

// With every id at 0, a draw does nothing until a render target and shaders are bound again.
// Created objects and cached pipelines stay.
void LavapipeContext::ClearState() {
  impl& v = *p_;
  v.rtv = v.vs = v.ps = v.blend = v.inputLayout = v.vb = v.vsBuffer = 0;
  v.stride = 0;
  v.views.fill(0);
  v.psBuffers.fill(0);
}

int32_t LavapipeContext::CreateVertexShader(std::span<const uint8_t> code, Object* out) {
  // Twenty bytes is the SPIR-V header of five words, and the code must consist of whole words.
  // Nothing else is checked here: a bad program shows up in Failure once a draw builds its module.
  if (code.size() < 20 || code.size() % 4 != 0) return kInvalidArg;
  object o;
  o.k = kind::shader;
  o.bytes.assign(code.begin(), code.end());
  o.entry = entryOf(code);
  *out = p_->add(std::move(o));
  return kOK;
}

int32_t LavapipeContext::CreatePixelShader(std::span<const uint8_t> code, Object* out) {
  // Both stages are stored alike. Which one a program serves is decided by whether it is bound
  // with VSSetShader or PSSetShader.
  const int32_t hr = CreateVertexShader(code, out);
  if (hr == kOK) p_->objects[*out].pixel = true;
  return hr;
}

// The elements are copied, so the caller's array may go away afterwards. They are not compared
// with the shader code.
int32_t LavapipeContext::CreateInputLayout(const inputElement* elements, uint32_t n, std::span<const uint8_t>,
                                           Object* out) {
  object o;
  o.k = kind::layout;
  o.elements.assign(elements, elements + n);
  *out = p_->add(std::move(o));
  return kOK;
}

int32_t LavapipeContext::CreateBlendState(const blendDesc& d, Object* out) {
  object o;
  o.k = kind::blend;
  o.blend = d;
  *out = p_->add(std::move(o));
  return kOK;
}

int32_t LavapipeContext::CreateRasterizerState(const rasterizerDesc&, Object* out) {
  *out = p_->add(object{});
  return kOK;
}

int32_t LavapipeContext::CreateSamplerState(const samplerDesc&, Object* out) {
  *out = p_->add(object{});
  return kOK;
}

int32_t LavapipeContext::CreateTexture2D(uint32_t w, uint32_t h, uint32_t format, uint32_t bind, const void* pix,
                                         uint32_t pitch, Object* out) {
  const std::optional<formatInfo> f = formatOf(format);
  // A refused size or format returns an error without touching Failure, whereas a failed Vulkan
  // call below sets it for good.
  if (!f || w == 0 || h == 0 || w > 16384 || h > 16384) return kInvalidArg;
  object o;
  o.k = kind::texture;
  // The framebuffer is created along with the texture, so a texture made without the render target
  // flag cannot become a target later.
  if (!p_->makeTexture(w, h, *f, (bind & kBindRenderTarget) != 0, o.tex)) {
    p_->freeTexture(o.tex);
    return static_cast<int32_t>(0x8007000Eu);
  }
  // Without pixels the texture stays transparent. A failed upload does not change the return value
  // and is seen through Failure.
  if (pix != nullptr) p_->upload(o.tex, Scissor{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)}, pix, pitch);
  *out = p_->add(std::move(o));
  return kOK;
}

int32_t LavapipeContext::CreateShaderResourceView(Object texture, Object* out) {
  // Accepting only textures, not views, keeps textureOf's recursion to one step.
  if (p_->find(texture, kind::texture) == nullptr) return kInvalidArg;
  object o;
  o.k = kind::view;
  o.of = texture;
  *out = p_->add(std::move(o));
  return kOK;
}

int32_t LavapipeContext::CreateRenderTargetView(Object texture, Object* out) {
  object* t = p_->find(texture, kind::texture);
  if (t == nullptr || !t->tex.target) return kInvalidArg;
  // Both sorts of view are the same kind of object, and the id does not say which call made it.
  // That is why draw and clear test the texture's |target| again.
  return CreateShaderResourceView(texture, out);
}

void LavapipeContext::UpdateSubresource(Object id, const void* data, uint32_t rowPitch) {
  if (object* b = p_->find(id, kind::buffer); b != nullptr) {
    // Always replaces the whole buffer, so |data| must hold as many bytes as the buffer was
    // created with; |rowPitch| is not used. The GPU copy follows at the next draw, through
    // |version|.
    std::memcpy(b->bytes.data(), data, b->bytes.size());
    b->version++;
    return;
  }
  if (object* t = p_->find(id, kind::texture); t != nullptr) {
    p_->upload(t->tex, Scissor{0, 0, static_cast<int32_t>(t->tex.w), static_cast<int32_t>(t->tex.h)}, data, rowPitch);
  }
}

void LavapipeContext::UpdateSubresourceBox(Object id, const Scissor& r, const void* data, uint32_t rowPitch) {
  // Handles textures only; the id of a buffer is ignored.
  if (object* t = p_->find(id, kind::texture); t != nullptr) p_->upload(t->tex, r, data, rowPitch);
}

Object LavapipeContext::GetResource(Object view) {
  const object* v = p_->find(view, kind::view);
  return v == nullptr ? 0 : v->of;
}

// Either side may be a texture or a view of one. Unknown ids and boxes that miss the source or
// destination are ignored.
void LavapipeContext::CopySubresourceRegion(Object dst, uint32_t x, uint32_t y, Object src, const Scissor& r) {
  texture* d = p_->textureOf(dst);
  texture* s = p_->textureOf(src);
  if (d == nullptr || s == nullptr) return;
  Scissor box = r.Intersect(Scissor{0, 0, static_cast<int32_t>(s->w), static_cast<int32_t>(s->h)});
  if (box.Empty() || x >= d->w || y >= d->h) return;
  // Copying 100 columns to x = 60 of an 80-wide destination is cut to 80 - 60 = 20. The
  // subtraction cannot wrap, as x >= d->w has already returned.
  const uint32_t bw = std::min<uint32_t>(static_cast<uint32_t>(box.Right - box.Left), d->w - x);
  const uint32_t bh = std::min<uint32_t>(static_cast<uint32_t>(box.Bottom - box.Top), d->h - y);
  p_->run([&](VkCommandBuffer cmd) {
    VkImageCopy c{};
    c.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.dstSubresource = c.srcSubresource;
    c.srcOffset = {box.Left, box.Top, 0};
    c.dstOffset = {static_cast<int32_t>(x), static_cast<int32_t>(y), 0};
    c.extent = {bw, bh, 1};
    vkCmdCopyImage(cmd, s->image, VK_IMAGE_LAYOUT_GENERAL, d->image, VK_IMAGE_LAYOUT_GENERAL, 1, &c);
  });
}

// This and the next three calls return ids without data behind them, enough for callers that pass
// them on to CreateSwapChainForHwnd or ClearView, which ignore them.
int32_t LavapipeContext::DXGIDevice(Object* out) {
  *out = p_->add(object{});
  return kOK;
}
int32_t LavapipeContext::Context1(Object* out) {
  *out = p_->add(object{});
  return kOK;
}
int32_t LavapipeContext::Adapter(Object, Object* out) {
  *out = p_->add(object{});
  return kOK;
}
int32_t LavapipeContext::Factory2(Object, Object* out) {
  *out = p_->add(object{});
  return kOK;
}

// The contents start as zeros in host memory. The GPU side is made by synced, when a draw first
// uses the buffer.
int32_t LavapipeContext::CreateBuffer(const bufferDesc& d, Object* out) {
  if (d.ByteWidth == 0) return kInvalidArg;
  object o;
  o.k = kind::buffer;
  o.bytes.assign(d.ByteWidth, 0);
  *out = p_->add(std::move(o));
  return kOK;
}

// Only the first view is kept, and an empty list unbinds the target.
void LavapipeContext::OMSetRenderTargets(const Object* views, uint32_t n) { p_->rtv = n > 0 ? views[0] : 0; }

void LavapipeContext::ClearRenderTargetView(Object view, const float color[4]) { p_->clear(view, color, nullptr, 0); }

void LavapipeContext::ClearView(Object, Object view, const float color[4], const Scissor* rects, uint32_t n) {
  // Without this test a null list with n = 0 would reach clear, which takes null to mean the whole
  // target.
  if (n == 0) return;
  p_->clear(view, color, rects, n);
}

// Hands out the host copy itself, so earlier contents are still there and can be changed in part.
// The pointer stays good because the bytes are not resized after creation.
int32_t LavapipeContext::Map(Object buffer, void** data) {
  object* b = p_->find(buffer, kind::buffer);
  if (b == nullptr) return kInvalidArg;
  *data = b->bytes.data();
  return kOK;
}

void LavapipeContext::Unmap(Object buffer) {
  // Counting a write here is what makes the next draw copy the buffer. Changes made through the
  // pointer without an Unmap after them may not reach the GPU.
  if (object* b = p_->find(buffer, kind::buffer); b != nullptr) b->version++;
}

void LavapipeContext::RSSetViewports(float w, float h) {
  p_->vw = w;
  p_->vh = h;
}
void LavapipeContext::OMSetBlendState(Object state) { p_->blend = state; }
void LavapipeContext::IASetInputLayout(Object layout) { p_->inputLayout = layout; }
// The stride is part of the pipeline key, so drawing with a new stride builds another pipeline.
void LavapipeContext::IASetVertexBuffers(Object buffer, uint32_t stride) {
  p_->vb = buffer;
  p_->stride = stride;
}
void LavapipeContext::VSSetShader(Object shader) { p_->vs = shader; }
void LavapipeContext::VSSetConstantBuffers(uint32_t slot, Object buffer) {
  // The vertex stage has a single constant buffer; other slots are ignored.
  if (slot == 0) p_->vsBuffer = buffer;
}
void LavapipeContext::PSSetShader(Object shader) { p_->ps = shader; }
void LavapipeContext::PSSetShaderResources(uint32_t slot, const Object* views, uint32_t n) {
  // Slots past the 16 recorded ones are dropped, and slots outside the given range keep their
  // views.
  for (uint32_t i = 0; i < n && slot + i < p_->views.size(); i++) p_->views[slot + i] = views[i];
}
void LavapipeContext::PSSetConstantBuffers(uint32_t slot, Object buffer) {
  if (slot < kBufferSlots) p_->psBuffers[slot] = buffer;
}
void LavapipeContext::RSSetScissorRects(const Scissor& r) { p_->scissor = r; }

void LavapipeContext::DrawInstanced(uint32_t vertices, uint32_t instances, uint32_t startVertex,
                                    uint32_t startInstance) {
  p_->draw(vertices, instances, startVertex, startInstance);
}

int32_t LavapipeContext::CreateSwapChainForHwnd(Object, uint64_t, const swapChainDesc& d, Object* out) {
  Object buffer = 0;
  // The back buffer is an ordinary BGRA8 texture that can be drawn to and sampled, so it starts
  // transparent and a width or height of 0 is refused. Window and factory play no part.
  if (int32_t hr = CreateTexture2D(d.Width, d.Height, kFormatBGRA8, kBindRenderTarget | kBindShaderResource, nullptr,
                                   0, &buffer);
      hr < 0) {
    return hr;
  }
  object o;
  o.k = kind::swapChain;
  o.of = buffer;
  *out = p_->add(std::move(o));
  return kOK;
}

int32_t LavapipeContext::GetBuffer(Object swapChain, Object* out) {
  const object* s = p_->find(swapChain, kind::swapChain);
  if (s == nullptr) return kInvalidArg;
  *out = s->of;
  return kOK;
}

}  // namespace vesk::gpu::d3d11::testing
