/*
 * Renders one frame offscreen on a CPU Vulkan device and hands back its pixels. Opening builds
 * what outlives a frame: the sampler, one descriptor layout shared by all programs, three render
 * passes and the first pipelines, while further pipelines are compiled and cached when a batch
 * first needs them. Each draw first frees the previous frame's objects, then uploads textures and
 * buffers, writes descriptor sets, records one command buffer, submits it and waits for the queue
 * to go idle before reading back. A batch that reads the backdrop interrupts the main render pass:
 * the frame so far is copied, shrunk and blurred offscreen, and drawing resumes with the target's
 * contents loaded.
 */
#include "framework/internal/gpu/d3d11/testing/lavapipe.h"

#include <fmt/format.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "framework/base/testing/vulkan/vulkan_device.h"
#include "framework/internal/gpu/d3d11/shader.h"
#include "framework/internal/gpu/d3d11/testing/glslc.h"

namespace vesk::gpu::d3d11::testing {

namespace {

// Sampled images take bindings 0 to 11, one per texture slot. These numbers are both the
// descriptor layout and the indices used when sets are written, and they must agree with the
// bindings in the compiled programs.
constexpr uint32_t kTextures = 12;
constexpr uint32_t kSamplerBinding = 16;
constexpr uint32_t kGlobalsBinding = 20;
constexpr uint32_t kPassBinding = 21;
constexpr uint32_t kEffectBinding = 22;

// The numeric VkResult is kept in the message, so the cause of a failed call can be looked up.
Error VkFail(const char* what, VkResult r) { return Error(fmt::format("lavapipe: {} failed ({})", what, static_cast<int>(r))); }

// Returns from the enclosing function on anything but VK_SUCCESS, so it only fits functions whose
// return type can be made from Fail(). The text of the call itself becomes the name in the
// message. The do/while makes it act as one statement after an unbraced if.
#define VK_TRY(call)                                  \
  do {                                                \
    const VkResult r_ = (call);                       \
    if (r_ != VK_SUCCESS) return Fail(VkFail(#call, r_)); \
  } while (0)

using texture = vesk::testing::vulkan::Image;
using buffer = vesk::testing::vulkan::Buffer;

}  // namespace

// Holds the device and everything made on it. Objects fall in two groups: those living as long as
// the device, released in the destructor, and the frame lists, released by freeFrame(). Helpers
// that make frame objects add them to a list at once, so a later failure in the same draw still
// leaves them to be freed.
struct Lavapipe::impl {
  std::unique_ptr<vesk::testing::vulkan::VulkanDevice> vk;
  // Copies of vk's handles, which it owns.
  VkDevice dev = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  VkCommandPool pool = VK_NULL_HANDLE;
  // The one sampler every descriptor set uses, for batches and for the backdrop passes alike.
  VkSampler sampler = VK_NULL_HANDLE;
  VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  // Starts a frame: Draw passes it the clear colour. Scene pipelines are created against this pass
  // but are also used inside passLoad, which Vulkan allows because the two differ only in load
  // operation and initial layout.
  VkRenderPass pass = VK_NULL_HANDLE;
  VkRenderPass passLoad = VK_NULL_HANDLE;  // Goes on drawing after a backdrop was read.
  VkRenderPass passOff = VK_NULL_HANDLE;   // Backdrop and blur targets.
  // Shrinking and blurring programs for backdrops, both made for passOff.
  VkPipeline downPipe = VK_NULL_HANDLE, blurPipe = VK_NULL_HANDLE;
  // Images the GPU writes: the frame's target, the backdrop copy and the blur targets. They are
  // kept apart from frameTextures because the barriers at the start of a frame must cover only
  // host-written images.
  std::vector<texture> frameTargets;
  std::vector<VkFramebuffer> frameBuffersFB;
  // By class set, and hole blending in bit 32; set 0 is the general pipeline.
  std::map<uint64_t, VkPipeline> pipelines;
  // Keyed by the effect's address, so two effects with the same source still get a pipeline each.
  std::map<const scene::Effect*, VkPipeline> effects;
  // Every shader module made, including those of cached pipelines; they are released only with the
  // device.
  std::vector<VkShaderModule> modules;
  std::vector<texture> frameTextures;
  std::vector<buffer> frameBuffers;

  ~impl() {
    // dev stays null when the device could not be opened, and then there is nothing to release.
    // After a partial open() some handles are still null, which the vkDestroy functions accept.
    // The device itself goes last, because vk is destroyed after this body has run.
    if (dev != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(dev);
      freeFrame();
      for (auto& [set, pl] : pipelines) vkDestroyPipeline(dev, pl, nullptr);
      for (auto& [e, pl] : effects) vkDestroyPipeline(dev, pl, nullptr);
      vkDestroyRenderPass(dev, pass, nullptr);
      vkDestroyRenderPass(dev, passLoad, nullptr);
      vkDestroyRenderPass(dev, passOff, nullptr);
      vkDestroyPipeline(dev, downPipe, nullptr);
      vkDestroyPipeline(dev, blurPipe, nullptr);
      vkDestroyPipelineLayout(dev, layout, nullptr);
      vkDestroyDescriptorSetLayout(dev, setLayout, nullptr);
      vkDestroySampler(dev, sampler, nullptr);
      for (VkShaderModule m : modules) vkDestroyShaderModule(dev, m, nullptr);
    }
  }

  // Releases everything the last draw made and empties the lists, so calling it again does
  // nothing. The GPU must have finished with these objects: Draw waits for the queue before it
  // returns its pixels, and the destructor waits for the device.
  void freeFrame() {
    for (texture& t : frameTextures) vk->Free(t);
    frameTextures.clear();
    for (texture& t : frameTargets) vk->Free(t);
    frameTargets.clear();
    for (VkFramebuffer f : frameBuffersFB) vkDestroyFramebuffer(dev, f, nullptr);
    frameBuffersFB.clear();
    for (buffer& b : frameBuffers) vk->Free(b);
    frameBuffers.clear();
  }

  // Makes a buffer that lives until the next freeFrame(). The caller gets a copy of the handles
  // and must not free it; Draw reads and writes through its map pointer without mapping it again.
  Result<buffer> makeBuffer(VkDeviceSize size, VkBufferUsageFlags usage) {
    ASSIGN_OR_RETURN(buffer b, vk->MakeBuffer(size, usage));
    frameBuffers.push_back(b);
    return b;
  }

  // A linear, host-written texture of |w| x |h| texels of |bpp| bytes.
  Result<texture> makeTexture(VkFormat format, int64_t w, int64_t h, int64_t bpp, const uint8_t* data) {
    // Vulkan forbids images of zero extent, so an empty side becomes 1 texel. A 0 x 0 source
    // therefore gives a 1 x 1 texture, cleared below.
    ASSIGN_OR_RETURN(texture t, vk->MakeImage({format, static_cast<uint32_t>(std::max<int64_t>(w, 1)),
                                              static_cast<uint32_t>(std::max<int64_t>(h, 1)),
                                              VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_TILING_LINEAR}));
    frameTextures.push_back(t);
    VkImageSubresource sub{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    VkSubresourceLayout sl;
    // The driver chooses the offset and row pitch of a linear image, so both must be asked for
    // before writing.
    vkGetImageSubresourceLayout(dev, t.image, &sub, &sl);
    void* map = nullptr;
    VK_TRY(vkMapMemory(dev, t.mem, 0, VK_WHOLE_SIZE, 0, &map));
    auto* dst = static_cast<uint8_t*>(map) + sl.offset;
    // The source rows are packed tightly while the image's rows are rowPitch apart, hence the copy
    // row by row. With w = 3 and bpp = 4, row 2 is read from byte 24 of data and written at 2 *
    // rowPitch.
    for (int64_t y = 0; y < h; y++) {
      if (data != nullptr) std::memcpy(dst + y * sl.rowPitch, data + y * w * bpp, static_cast<size_t>(w * bpp));
    }
    // Without source pixels the memory would hold undefined values; zeros make the texture
    // transparent black.
    if (data == nullptr || w == 0 || h == 0) std::memset(dst, 0, static_cast<size_t>(sl.size));
    vkUnmapMemory(dev, t.mem);
    return t;
  }

  // Registers the module for release in the destructor, so callers never destroy it.
  Result<VkShaderModule> module(const Bytes& spv) {
    ASSIGN_OR_RETURN(VkShaderModule m, vk->MakeModule(spv));
    modules.push_back(m);
    return m;
  }

  // Sets up what all frames share. The order matters: the pipelines need the pipeline layout and
  // the render passes, and the pipeline layout needs the set layout. On failure the part already
  // built is released by the destructor.
  Status open() {
    ASSIGN_OR_RETURN(vk, vesk::testing::vulkan::VulkanDevice::Open());
    dev = vk->device;
    queue = vk->queue;
    pool = vk->pool;

    VkSamplerCreateInfo si{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    // Linear filtering with clamped edges; the textures have a single mip level, so maxLod is 0.
    si.magFilter = si.minFilter = VK_FILTER_LINEAR;
    si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    si.maxLod = 0;
    VK_TRY(vkCreateSampler(dev, &si, nullptr, &sampler));

    std::vector<VkDescriptorSetLayoutBinding> bindings;
    // One binding per slot rather than an array, all of the same type and stages. That sameness
    // lets Draw fill all twelve with a single descriptor write.
    for (uint32_t i = 0; i < kTextures; i++) {
      bindings.push_back({i, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_ALL_GRAPHICS, nullptr});
    }
    bindings.push_back({kSamplerBinding, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_ALL_GRAPHICS, nullptr});
    bindings.push_back({kGlobalsBinding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_ALL_GRAPHICS, nullptr});
    bindings.push_back({kPassBinding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_ALL_GRAPHICS, nullptr});
    bindings.push_back({kEffectBinding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_ALL_GRAPHICS, nullptr});
    VkDescriptorSetLayoutCreateInfo dl{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    dl.bindingCount = static_cast<uint32_t>(bindings.size());
    dl.pBindings = bindings.data();
    VK_TRY(vkCreateDescriptorSetLayout(dev, &dl, nullptr, &setLayout));
    VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pl.setLayoutCount = 1;
    pl.pSetLayouts = &setLayout;
    VK_TRY(vkCreatePipelineLayout(dev, &pl, nullptr, &layout));

    // One description is changed step by step for the three passes, so each keeps the fields that
    // an earlier step set or left alone.
    vesk::testing::vulkan::PassDesc pd;
    ASSIGN_OR_RETURN(pass, vk->MakeRenderPass(pd));
    pd.load = VK_ATTACHMENT_LOAD_OP_LOAD;
    // The initial layout must be the one the target is in when drawing resumes. That is
    // TRANSFER_SRC, since the target has just been copied from.
    pd.initial = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    ASSIGN_OR_RETURN(passLoad, vk->MakeRenderPass(pd));
    // The offscreen passes redraw the whole target, so old contents may be dropped. Starting from
    // UNDEFINED also lets the first target be written twice, by the shrinking and by the second
    // blur. The final layout is the one the descriptor sets name when the result is sampled.
    pd.load = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    pd.initial = VK_IMAGE_LAYOUT_UNDEFINED;
    pd.final = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    ASSIGN_OR_RETURN(passOff, vk->MakeRenderPass(pd));
    ASSIGN_OR_RETURN(downPipe, passPipeline("downps"));
    ASSIGN_OR_RETURN(blurPipe, passPipeline("blurps"));

    // Compiling the general programs here makes a broken program fail Open() rather than the first
    // draw. The result lands in the cache, so the handle itself is not needed.
    ASSIGN_OR_RETURN(VkPipeline general, pipelineFor(0));
    (void)general;
    return Ok();
  }

  // A full-target pass over a backdrop or blur target.
  Result<VkPipeline> passPipeline(const char* psName) {
    // Both backdrop pipelines share the vertex program and differ only in the pixel program. No
    // vertex attributes are described, so the four corners do not come from the instance buffer.
    ASSIGN_OR_RETURN(Bytes vsCode, GlslcCompile(MainText(), "passvs", "vs_4_0"));
    ASSIGN_OR_RETURN(Bytes psCode, GlslcCompile(MainText(), psName, "ps_4_0"));
    ASSIGN_OR_RETURN(VkShaderModule vs, module(vsCode));
    ASSIGN_OR_RETURN(VkShaderModule ps, module(psCode));
    vesk::testing::vulkan::PipelineDesc pd;
    pd.vs = vs;
    pd.ps = ps;
    pd.vsEntry = "passvs";
    pd.psEntry = psName;
    pd.layout = layout;
    pd.pass = passOff;
    return vk->MakePipeline(pd);
  }

  // An optimal B8G8R8A8 image the GPU writes and samples.
  Result<texture> makeTarget(int64_t w, int64_t h, VkImageUsageFlags usage) {
    // Sampling is always added to the usage, because each of these images is later read by a pass
    // or a batch; the caller adds how it is written. Sides are raised to at least 1 as in
    // makeTexture().
    ASSIGN_OR_RETURN(texture t, vk->MakeImage({VK_FORMAT_B8G8R8A8_UNORM, static_cast<uint32_t>(std::max<int64_t>(w, 1)),
                                              static_cast<uint32_t>(std::max<int64_t>(h, 1)),
                                              usage | VK_IMAGE_USAGE_SAMPLED_BIT}));
    frameTargets.push_back(t);
    return t;
  }

  // The sides are not raised to 1 here, so callers must pass the size the image really has.
  Result<VkFramebuffer> framebuffer(VkRenderPass rp, VkImageView view, int64_t w, int64_t h) {
    ASSIGN_OR_RETURN(VkFramebuffer f,
                     vk->MakeFramebuffer(rp, view, static_cast<uint32_t>(w), static_cast<uint32_t>(h)));
    frameBuffersFB.push_back(f);
    return f;
  }

  // The pipeline of a class set, compiled on first use; 0 the general one.
  Result<VkPipeline> pipelineFor(uint32_t set, const scene::Effect* effect = nullptr, bool hole = false) {
    // Bits 0 to 31 hold the set and bit 32 the hole blending, so the two never collide: set 5
    // gives key 5, and 0x100000005 with holes.
    const uint64_t key = set | (hole ? uint64_t{1} << 32 : 0);
    // An effect takes precedence over the set: its pipeline is looked up by effect alone, and set
    // plays no part in choosing its programs.
    if (effect != nullptr) {
      if (auto it = effects.find(effect); it != effects.end()) return it->second;
    } else if (auto it = pipelines.find(key); it != pipelines.end()) {
      return it->second;
    }
    std::string source(MainText());
    // An effect replaces only the pixel program, so the vertex source stays the main text unless a
    // class set is chosen below.
    std::string vsSource = source;
    const char* vsName = "vs";
    const char* psName = "ps";
    if (effect != nullptr) {
      source = EffectSource(effect->HLSL.Source);
      psName = "effectps";
    } else if (set != 0) {
      // The defines must come before the main text for its preprocessor conditions to see them,
      // and the class text follows because it builds on what the main text declares.
      source = classDefines(set) + source + "\n" + std::string(ClassText());
      vsName = "classvs";
      psName = "classps";
      vsSource = source;
    }
    ASSIGN_OR_RETURN(Bytes vsCode, GlslcCompile(vsSource, vsName, "vs_4_0"));
    ASSIGN_OR_RETURN(Bytes psCode, GlslcCompile(source, psName, "ps_4_0"));
    // The general programs and the class programs with subpixel glyphs write
    // the second output; they blend with it.
    const bool dual = effect != nullptr || set == 0 || (set & (1u << kClassSubpixel)) != 0;
    // Only the pixel code is changed, since the second colour output belongs to that stage. The
    // blend factors below must follow the same flag, because SRC1 factors read that output.
    if (dual) psCode = DualSourceOutputs(std::move(psCode));
    ASSIGN_OR_RETURN(VkShaderModule vs, module(vsCode));
    ASSIGN_OR_RETURN(VkShaderModule ps, module(psCode));
    std::array<VkVertexInputAttributeDescription, 14> attrs;
    // Each instance is read as fourteen groups of four floats, 16 bytes apart; the last starts at
    // byte 208, so these attributes cover 224 bytes. The layout of Instance has to match this
    // order.
    for (uint32_t i = 0; i < attrs.size(); i++) attrs[i] = {i, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16 * i};
    vesk::testing::vulkan::PipelineDesc pd;
    pd.vs = vs;
    pd.ps = ps;
    pd.vsEntry = vsName;
    pd.psEntry = psName;
    pd.attributes = attrs;
    pd.stride = sizeof(Instance);
    // Colours are premultiplied, so the source is added whole and the destination scaled by one
    // minus coverage. With coverage 0.25, source 0.1 and destination 0.8 the result is 0.1 + 0.6 =
    // 0.7; as a hole the source factor is zero and 0.6 remains. Dual-source programs give a
    // coverage per channel instead of one alpha.
    pd.blend.blendEnable = VK_TRUE;
    // Holes keep the destination only where the source does not cover it.
    pd.blend.srcColorBlendFactor = hole ? VK_BLEND_FACTOR_ZERO : VK_BLEND_FACTOR_ONE;
    pd.blend.dstColorBlendFactor = dual ? VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR : VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    pd.blend.srcAlphaBlendFactor = hole ? VK_BLEND_FACTOR_ZERO : VK_BLEND_FACTOR_ONE;
    pd.blend.dstAlphaBlendFactor = dual ? VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA : VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    pd.layout = layout;
    pd.pass = pass;
    ASSIGN_OR_RETURN(VkPipeline pipeline, vk->MakePipeline(pd));
    if (effect != nullptr) {
      effects[effect] = pipeline;
    } else {
      pipelines[key] = pipeline;
    }
    return pipeline;
  }
};

// When open() fails, p goes out of scope and its destructor releases whatever had been built.
Result<std::unique_ptr<Lavapipe>> Lavapipe::Open() {
  auto p = std::make_unique<impl>();
  RETURN_IF_ERROR(p->open());
  // The constructor is private, so std::make_unique cannot reach it.
  return std::unique_ptr<Lavapipe>(new Lavapipe(std::move(p)));
}

Lavapipe::Lavapipe(std::unique_ptr<impl> p) : p_(std::move(p)) {}
// Defaulted here and not in the header, because destroying p_ needs the complete impl.
Lavapipe::~Lavapipe() = default;

Result<std::vector<uint8_t>> Lavapipe::Draw(const Builder& b, const scene::Scene& s,
                                            const std::vector<TextureSource>& textures, uint32_t classes) {
  impl& v = *p_;
  // The previous frame's objects live until here, so this must come before anything new is added
  // to the lists.
  v.freeFrame();
  const int64_t w = s.Width, h = s.Height;
  if (w <= 0 || h <= 0) return Fail(Error("lavapipe: empty frame"));

  // The target.
  ASSIGN_OR_RETURN(texture targetImage,
                   v.vk->MakeImage({VK_FORMAT_B8G8R8A8_UNORM, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                    VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT}));
  // Made directly rather than by makeTarget(), as it is copied from but not sampled, so it has to
  // be put on the list by hand.
  v.frameTargets.push_back(targetImage);
  const VkImage target = targetImage.image;
  const VkImageView targetView = targetImage.view;
  ASSIGN_OR_RETURN(VkFramebuffer fb, v.framebuffer(v.pass, targetView, w, h));

  // Textures: atlases, stops, a transparent texture for every empty slot, and
  // each image handle.
  ASSIGN_OR_RETURN(texture none, v.makeTexture(VK_FORMAT_R8G8B8A8_UNORM, 1, 1, 4, nullptr));
  texture mask = none, color = none, stops = none;
  if (s.MaskAtlas && s.MaskAtlas->W() > 0) {
    ASSIGN_OR_RETURN(mask, v.makeTexture(VK_FORMAT_R8_UNORM, s.MaskAtlas->W(), s.MaskAtlas->H(), 1, s.MaskAtlas->Pix().data()));
  }
  if (s.ColorAtlas && s.ColorAtlas->W() > 0) {
    ASSIGN_OR_RETURN(color, v.makeTexture(VK_FORMAT_R8G8B8A8_UNORM, s.ColorAtlas->W(), s.ColorAtlas->H(), 4, s.ColorAtlas->Pix().data()));
  }
  if (!b.Stops.empty()) {
    const auto [sw, sh] = b.StopsSize();
    // The stops texture holds sw * sh texels of four floats, 16 bytes each. The stops may not fill
    // the last row, and the rest stays zero.
    std::vector<float> texels(static_cast<size_t>(sw * sh * 4), 0.0f);
    std::copy(b.Stops.begin(), b.Stops.end(), texels.begin());
    ASSIGN_OR_RETURN(stops, v.makeTexture(VK_FORMAT_R32G32B32A32_SFLOAT, sw, sh, 16, reinterpret_cast<const uint8_t*>(texels.data())));
  }
  std::map<uint64_t, texture> images;
  for (size_t i = 0; i < textures.size(); i++) {
    const scene::Image* img = textures[i].image;
    if (img == nullptr) continue;
    // The w and h declared in this block are the plane's and hide the frame's. An image without a
    // fitting NV12 surface is skipped, and its handle then resolves to the transparent texture.
    if (textures[i].plane >= 0) {
      const scene::Surface* sf = img->Surface.get();
      if (sf == nullptr || !sf->NV12Fits(img->W, img->H)) continue;
      const bool luma = textures[i].plane == 0;
      // Chroma has half the resolution, rounded up so that an odd last column or row is kept: a 5
      // x 3 image has a 3 x 2 chroma plane with 2 bytes per texel.
      const int64_t w = luma ? img->W : (img->W + 1) / 2, h = luma ? img->H : (img->H + 1) / 2;
      const int64_t bpp = luma ? 1 : 2;
      const scene::Plane& pl = sf->Planes[luma ? 0 : 1];
      // Plane rows are Stride bytes apart, but makeTexture() expects them tightly packed, so the
      // padding is dropped first.
      std::vector<uint8_t> packed(static_cast<size_t>(w * h * bpp));
      for (int64_t y = 0; y < h; y++) {
        std::memcpy(packed.data() + y * w * bpp, pl.Pix.data() + y * pl.Stride, static_cast<size_t>(w * bpp));
      }
      ASSIGN_OR_RETURN(texture t, v.makeTexture(luma ? VK_FORMAT_R8_UNORM : VK_FORMAT_R8G8_UNORM, w, h, bpp, packed.data()));
      // Handles start at 1, which leaves 0, and any handle not in the map, to mean no image.
      images[i + 1] = t;
      continue;
    }
    if (!img->HasPixels()) continue;
    ASSIGN_OR_RETURN(texture t, v.makeTexture(VK_FORMAT_R8G8B8A8_UNORM, img->W, img->H, 4, img->Pix.data()));
    images[i + 1] = t;
  }
  auto textureOf = [&](uint64_t handle) {
    auto it = images.find(handle);
    return it == images.end() ? none : it->second;
  };

  // Buffers: instances and the two constant buffers.
  ASSIGN_OR_RETURN(buffer inst, v.makeBuffer(std::max<size_t>(b.Instances.size(), 1) * sizeof(Instance), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
  if (!b.Instances.empty()) std::memcpy(inst.map, b.Instances.data(), b.Instances.size() * sizeof(Instance));
  ASSIGN_OR_RETURN(buffer globals, v.makeBuffer(16, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT));
  // The target size in pixels, padded to the 16 bytes that the descriptor sets bind.
  const float g[4] = {static_cast<float>(w), static_cast<float>(h), 0, 0};
  std::memcpy(globals.map, g, sizeof g);
  ASSIGN_OR_RETURN(buffer passes, v.makeBuffer(sizeof(PassConstants), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT));
  // Zeroed constants bound wherever a program has no pass or effect constants of its own, because
  // all sets share one layout.
  std::memset(passes.map, 0, sizeof(PassConstants));
  ASSIGN_OR_RETURN(buffer readback, v.makeBuffer(static_cast<VkDeviceSize>(w * h * 4), VK_BUFFER_USAGE_TRANSFER_DST_BIT));

  // Backdrops: the frame so far is copied into |grab|, shrunk into the
  // first target and blurred through the second and back, per batch.
  struct backdropRun {
    scene::Backdrop bd;
    int64_t w = 0, h = 0;
    texture first, second;
    VkFramebuffer fbFirst = VK_NULL_HANDLE, fbSecond = VK_NULL_HANDLE;
  };
  // Keyed by batch index. The later loops use it to find the batches that need passes run before
  // them.
  std::map<size_t, backdropRun> runs;
  texture grab{};
  for (size_t k = 0; k < b.Batches.size(); k++) {
    const Batch& bt = b.Batches[k];
    // Backdrop counts from 1, so 0 means none and values past the end are ignored. With two
    // backdrops, 1 and 2 are accepted and read entries 0 and 1.
    if (bt.Effect == nullptr || bt.Backdrop < 1 || bt.Backdrop > static_cast<int64_t>(b.Backdrops.size())) continue;
    // One frame-sized copy serves all backdrops, since each run refills it before its passes
    // sample it. It is made only if some batch needs it.
    if (grab.image == VK_NULL_HANDLE) {
      ASSIGN_OR_RETURN(grab, v.makeTarget(w, h, VK_IMAGE_USAGE_TRANSFER_DST_BIT));
    }
    backdropRun r;
    r.bd = b.Backdrops[static_cast<size_t>(bt.Backdrop - 1)];
    const scene::IPoint size = r.bd.Size();
    r.w = std::max<int64_t>(size.X, 1);
    r.h = std::max<int64_t>(size.Y, 1);
    ASSIGN_OR_RETURN(r.first, v.makeTarget(r.w, r.h, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT));
    ASSIGN_OR_RETURN(r.second, v.makeTarget(r.w, r.h, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT));
    ASSIGN_OR_RETURN(r.fbFirst, v.framebuffer(v.passOff, r.first.view, r.w, r.h));
    ASSIGN_OR_RETURN(r.fbSecond, v.framebuffer(v.passOff, r.second.view, r.w, r.h));
    runs[k] = r;
  }
  VkFramebuffer fbLoad = VK_NULL_HANDLE;
  // The same target view as fb, but for passLoad; it is needed only if the main pass will be
  // interrupted.
  if (!runs.empty()) {
    ASSIGN_OR_RETURN(fbLoad, v.framebuffer(v.passLoad, targetView, w, h));
  }

  // One descriptor set per batch, and three per backdrop for its passes.
  VkDescriptorPool dpool;
  // Sets 0 to n - 1 belong to the batches by index, and the passes take the ones after them. Five
  // batches and two backdrops give 11 sets, and so 132 image, 11 sampler and 33 uniform
  // descriptors. A backdrop that is not blurred leaves two of its three sets unused. The minimum
  // of 1 keeps the pool valid for a frame without batches.
  const uint32_t sets = static_cast<uint32_t>(std::max<size_t>(b.Batches.size() + 3 * runs.size(), 1));
  const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, kTextures * sets},
                                        {VK_DESCRIPTOR_TYPE_SAMPLER, sets},
                                        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 3 * sets}};
  VkDescriptorPoolCreateInfo dpi{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  dpi.maxSets = sets;
  dpi.poolSizeCount = 3;
  dpi.pPoolSizes = sizes;
  VK_TRY(vkCreateDescriptorPool(v.dev, &dpi, nullptr, &dpool));
  std::vector<VkDescriptorSet> dsets(sets);
  std::vector<VkDescriptorSetLayout> layouts(sets, v.setLayout);
  VkDescriptorSetAllocateInfo dai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  dai.descriptorPool = dpool;
  dai.descriptorSetCount = sets;
  dai.pSetLayouts = layouts.data();
  VK_TRY(vkAllocateDescriptorSets(v.dev, &dai, dsets.data()));
  for (size_t k = 0; k < b.Batches.size(); k++) {
    const Batch& bt = b.Batches[k];
    std::array<VkDescriptorImageInfo, kTextures> views{};
    // The placeholder fills every slot first, and the lines below replace those the batch uses.
    // GENERAL is the layout the barriers below move all host-written textures to.
    for (uint32_t t = 0; t < kTextures; t++) views[t] = {VK_NULL_HANDLE, none.view, VK_IMAGE_LAYOUT_GENERAL};
    views[0].imageView = mask.view;
    views[1].imageView = color.view;
    views[2].imageView = textureOf(bt.Image).view;
    views[5].imageView = textureOf(bt.ClipMask).view;
    views[10].imageView = stops.view;
    views[11].imageView = textureOf(bt.Chroma).view;
    // The batch's own textures start at slot 6. A list longer than four would run into the stops
    // at slot 10.
    for (size_t t = 0; t < bt.Textures.size(); t++) views[6 + t].imageView = textureOf(bt.Textures[t]).view;
    // The finished backdrop is in the first target whether or not it was blurred, because the
    // second blur writes back there. This comes after the loop above, so the backdrop wins slot 8.
    if (auto it = runs.find(k); it != runs.end()) {
      views[3] = {VK_NULL_HANDLE, it->second.first.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
      views[8] = views[3];
    }
    // An effect's uniforms, laid out by its shader layout.
    std::vector<uint8_t> words(16, 0);
    if (bt.Effect != nullptr && bt.Effect->Shader != nullptr) {
      words = bt.Effect->Shader->Pack(bt.Uniforms);
      // An effect with few or no uniforms still gets 16 bytes, the added ones zero, so the buffer
      // is never empty.
      words.resize(std::max<size_t>(words.size(), 16));
    }
    ASSIGN_OR_RETURN(buffer eb, v.makeBuffer(words.size(), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT));
    std::memcpy(eb.map, words.data(), words.size());
    VkDescriptorBufferInfo ebi{eb.buf, 0, words.size()};
    VkDescriptorImageInfo samp{v.sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
    VkDescriptorBufferInfo gb{globals.buf, 0, 16}, pb{passes.buf, 0, sizeof(PassConstants)};
    std::vector<VkWriteDescriptorSet> writes;
    // One struct is changed and copied into the list for each write, so fields left alone carry
    // over. The info structs it points to must stay alive until vkUpdateDescriptorSets().
    VkWriteDescriptorSet wr{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    wr.dstSet = dsets[k];
    // dstBinding is still 0, and a count of 12 runs on through the following bindings, filling 0
    // to 11 in one write.
    wr.descriptorCount = kTextures;
    wr.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    wr.pImageInfo = views.data();
    writes.push_back(wr);
    wr.dstBinding = kSamplerBinding;
    wr.descriptorCount = 1;
    wr.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
    wr.pImageInfo = &samp;
    writes.push_back(wr);
    wr.pImageInfo = nullptr;
    wr.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    wr.dstBinding = kGlobalsBinding;
    wr.pBufferInfo = &gb;
    writes.push_back(wr);
    wr.dstBinding = kPassBinding;
    wr.pBufferInfo = &pb;
    writes.push_back(wr);
    wr.dstBinding = kEffectBinding;
    wr.pBufferInfo = &ebi;
    writes.push_back(wr);
    vkUpdateDescriptorSets(v.dev, static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
  }

  // The passes of each backdrop: its constants and source at t4.
  struct passCall {
    VkPipeline pipe;
    VkFramebuffer fb;
    VkDescriptorSet set;
  };
  std::map<size_t, std::vector<passCall>> passCalls;
  size_t nextSet = b.Batches.size();
  // Builds the steps of each backdrop in the order they must run, with a constant buffer and a
  // descriptor set for each. The sets are written before recording starts, so the recording loop
  // only has to bind them.
  for (auto& [k, r] : runs) {
    struct passStep {
      VkPipeline pipe;
      VkImageView src;
      VkFramebuffer dst;
      PassConstants c;
    };
    std::vector<passStep> steps;
    // The grab holds the whole frame, so no shift is needed.
    PassConstants down = DownPass(r.bd);
    down.Shift[0] = down.Shift[1] = 0;
    steps.push_back({v.downPipe, grab.view, r.fbFirst, down});
    // Below a radius of 1 the shrunk copy is used as it is. Otherwise the first blur reads the
    // first target and writes the second, and the next one goes back, so no step samples the image
    // it is writing.
    if (r.bd.Radius >= 1) {
      steps.push_back({v.blurPipe, r.first.view, r.fbSecond, BlurPass(r.bd, 1, 0)});
      steps.push_back({v.blurPipe, r.second.view, r.fbFirst, BlurPass(r.bd, 0, 1)});
    }
    for (const passStep& sp : steps) {
      ASSIGN_OR_RETURN(buffer pc, v.makeBuffer(sizeof(PassConstants), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT));
      std::memcpy(pc.map, &sp.c, sizeof sp.c);
      const VkDescriptorSet set = dsets[nextSet++];
      std::array<VkDescriptorImageInfo, kTextures> views{};
      for (uint32_t t = 0; t < kTextures; t++) views[t] = {VK_NULL_HANDLE, none.view, VK_IMAGE_LAYOUT_GENERAL};
      // Every source is in this layout when it is read: the grab is moved there by a barrier, and
      // the blur targets are left there by passOff.
      views[4] = {VK_NULL_HANDLE, sp.src, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
      VkDescriptorImageInfo samp{v.sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
      VkDescriptorBufferInfo gb{globals.buf, 0, 16}, pb{pc.buf, 0, sizeof(PassConstants)}, eb{passes.buf, 0, sizeof(PassConstants)};
      VkWriteDescriptorSet wr{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
      std::vector<VkWriteDescriptorSet> writes;
      wr.dstSet = set;
      wr.descriptorCount = kTextures;
      wr.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
      wr.pImageInfo = views.data();
      writes.push_back(wr);
      wr.dstBinding = kSamplerBinding;
      wr.descriptorCount = 1;
      wr.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
      wr.pImageInfo = &samp;
      writes.push_back(wr);
      wr.pImageInfo = nullptr;
      wr.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
      wr.dstBinding = kGlobalsBinding;
      wr.pBufferInfo = &gb;
      writes.push_back(wr);
      wr.dstBinding = kPassBinding;
      wr.pBufferInfo = &pb;
      writes.push_back(wr);
      wr.dstBinding = kEffectBinding;
      wr.pBufferInfo = &eb;
      writes.push_back(wr);
      vkUpdateDescriptorSets(v.dev, static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
      passCalls[k].push_back({sp.pipe, sp.dst, set});
    }
  }

  VkCommandBuffer cmd;
  VkCommandBufferAllocateInfo cai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  cai.commandPool = v.pool;
  cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  cai.commandBufferCount = 1;
  VK_TRY(vkAllocateCommandBuffers(v.dev, &cai, &cmd));
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  VK_TRY(vkBeginCommandBuffer(cmd, &bi));
  // Linear textures were written by the host; make them readable.
  std::vector<VkImageMemoryBarrier> barriers;
  // The old layout must be PREINITIALIZED, as UNDEFINED would allow the driver to drop the texels
  // the host wrote. The list always holds at least the transparent texture.
  for (const texture& t : v.frameTextures) {
    VkImageMemoryBarrier ib{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    ib.srcAccessMask = VK_ACCESS_HOST_WRITE_BIT;
    ib.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    ib.oldLayout = VK_IMAGE_LAYOUT_PREINITIALIZED;
    ib.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    ib.srcQueueFamilyIndex = ib.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    ib.image = t.image;
    ib.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    barriers.push_back(ib);
  }
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0,
                       nullptr, static_cast<uint32_t>(barriers.size()), barriers.data());
  VkClearValue clear;
  // The target holds premultiplied colour, so the clear colour is multiplied by its alpha. R = 255
  // with A = 128 clears red to about 0.502, stored as 128. The values go in R, G, B, A order even
  // though the image stores B first.
  const float a = s.Clear.A / 255.0f;
  clear.color = {{s.Clear.R / 255.0f * a, s.Clear.G / 255.0f * a, s.Clear.B / 255.0f * a, a}};
  VkRenderPassBeginInfo rbi{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  rbi.renderPass = v.pass;
  rbi.framebuffer = fb;
  rbi.renderArea = {{0, 0}, {static_cast<uint32_t>(w), static_cast<uint32_t>(h)}};
  rbi.clearValueCount = 1;
  rbi.pClearValues = &clear;
  vkCmdBeginRenderPass(cmd, &rbi, VK_SUBPASS_CONTENTS_INLINE);
  VkPipeline bound = VK_NULL_HANDLE;
  // A negative height keeps Direct3D's clip space: y up.
  VkViewport viewport{0, static_cast<float>(h), static_cast<float>(w), -static_cast<float>(h), 0, 1};
  vkCmdSetViewport(cmd, 0, 1, &viewport);
  VkDeviceSize zero = 0;
  vkCmdBindVertexBuffers(cmd, 0, 1, &inst.buf, &zero);
  for (size_t k = 0; k < b.Batches.size(); k++) {
    const Batch& bt = b.Batches[k];
    if (bt.Count <= 0) continue;
    // An effect that reads the backdrop but has no valid one is not drawn.
    if (bt.Effect != nullptr && bt.Effect->Backdrop && !runs.contains(k)) continue;
    if (auto it = runs.find(k); it != runs.end()) {
      const backdropRun& r = it->second;
      // Image copies and other render passes are not allowed inside a render pass, so the main one
      // ends here and is resumed after the backdrop is ready. Ending it also leaves the target in
      // the layout the copy reads from.
      vkCmdEndRenderPass(cmd);
      // What is drawn so far, copied for the passes to read.
      VkMemoryBarrier mb{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
      mb.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
      mb.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_SHADER_READ_BIT;
      VkImageMemoryBarrier gbar{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
      gbar.srcAccessMask = 0;
      gbar.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
      // The copy overwrites the whole grab, so its old contents may go, whether it is new or was
      // used by an earlier backdrop. Waiting on all commands keeps the copy from overtaking passes
      // that still sample it.
      gbar.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
      gbar.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
      gbar.srcQueueFamilyIndex = gbar.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      gbar.image = grab.image;
      gbar.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &mb, 0,
                           nullptr, 1, &gbar);
      VkImageCopy ic{};
      ic.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      ic.dstSubresource = ic.srcSubresource;
      ic.extent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
      vkCmdCopyImage(cmd, target, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, grab.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     1, &ic);
      // The same barrier is reused in the other direction: the passes must see the finished copy,
      // in the layout their descriptors name.
      gbar.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
      gbar.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
      gbar.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
      gbar.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
      vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                           nullptr, 1, &gbar);
      for (const passCall& pc : passCalls[k]) {
        VkRenderPassBeginInfo pbi{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
        pbi.renderPass = v.passOff;
        pbi.framebuffer = pc.fb;
        pbi.renderArea = {{0, 0}, {static_cast<uint32_t>(r.w), static_cast<uint32_t>(r.h)}};
        vkCmdBeginRenderPass(cmd, &pbi, VK_SUBPASS_CONTENTS_INLINE);
        // The viewport and scissor take the backdrop's size, which may differ from the frame's.
        // The flip is the same as for the main viewport.
        VkViewport pv{0, static_cast<float>(r.h), static_cast<float>(r.w), -static_cast<float>(r.h), 0, 1};
        vkCmdSetViewport(cmd, 0, 1, &pv);
        VkRect2D all{{0, 0}, {static_cast<uint32_t>(r.w), static_cast<uint32_t>(r.h)}};
        vkCmdSetScissor(cmd, 0, 1, &all);
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pc.pipe);
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, v.layout, 0, 1, &pc.set, 0, nullptr);
        vkCmdDraw(cmd, 4, 1, 0, 0);
        vkCmdEndRenderPass(cmd);
        // The next pass samples what this one wrote, and after the last pass the batch does, so
        // the writes have to be visible to fragment shaders first.
        VkMemoryBarrier pm{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        pm.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        pm.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                             0, 1, &pm, 0, nullptr, 0, nullptr);
      }
      VkRenderPassBeginInfo lbi{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
      lbi.renderPass = v.passLoad;
      lbi.framebuffer = fbLoad;
      lbi.renderArea = {{0, 0}, {static_cast<uint32_t>(w), static_cast<uint32_t>(h)}};
      vkCmdBeginRenderPass(cmd, &lbi, VK_SUBPASS_CONTENTS_INLINE);
      // The passes changed the viewport, so it is set back to the whole frame. The scissor needs
      // no such step, as each batch sets its own before drawing.
      vkCmdSetViewport(cmd, 0, 1, &viewport);
      // The passes also bound their own pipelines. Without this reset, a batch with the same
      // pipeline as the one before it would skip the bind and be drawn with a backdrop program.
      bound = VK_NULL_HANDLE;
    }
    // Vulkan rejects negative scissor offsets, so the rectangle is cut to the target. On a 40
    // pixel wide frame, left -10 and right 50 become 0 and 40.
    const Scissor sc = bt.Scissor.Intersect(Scissor{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)});
    if (sc.Empty()) continue;
    VkRect2D r{{sc.Left, sc.Top}, {static_cast<uint32_t>(sc.Right - sc.Left), static_cast<uint32_t>(sc.Bottom - sc.Top)}};
    vkCmdSetScissor(cmd, 0, 1, &r);
    // A class batch goes to the class pipeline when |classes| holds all its
    // classes; everything else to the general one.
    const uint32_t need = bt.Classes();
    // With classes = 6, a batch needing 2 uses set 6, while one needing 10 lacks bit 3 and goes to
    // the general pipeline. Bit 0 always forces the general one, and so does a batch with no
    // classes. The whole of classes is passed on, not need, so all class batches share one
    // pipeline for each hole setting.
    const uint32_t set = need != 0 && (need & 1) == 0 && (need & ~classes) == 0 ? classes : 0;
    // May compile programs while the command buffer is being recorded; later batches and frames
    // find the pipeline in the cache.
    ASSIGN_OR_RETURN(VkPipeline pl, v.pipelineFor(set, bt.Effect, bt.Hole));
    if (pl != bound) {
      vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pl);
      bound = pl;
    }
    // Indexed by batch, so skipped batches do not shift the sets of those after them.
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, v.layout, 0, 1, &dsets[k], 0, nullptr);
    // Four vertices for each instance. The first instance is the batch's start, so one vertex
    // buffer binding serves the whole frame.
    vkCmdDraw(cmd, 4, static_cast<uint32_t>(bt.Count), 0, static_cast<uint32_t>(bt.Start));
  }
  vkCmdEndRenderPass(cmd);
  // A zero row length means tightly packed rows, so the buffer holds exactly w * 4 bytes per row.
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
  vkCmdCopyImageToBuffer(cmd, target, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buf, 1, &copy);
  VK_TRY(vkEndCommandBuffer(cmd));
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cmd;
  VK_TRY(vkQueueSubmit(v.queue, 1, &submit, VK_NULL_HANDLE));
  // No fence is used: an idle queue means the copy is done, so the readback can be read, and the
  // command buffer and descriptor pool are no longer in use when they are freed below.
  VK_TRY(vkQueueWaitIdle(v.queue));
  std::vector<uint8_t> out(static_cast<size_t>(w * h * 4));
  std::memcpy(out.data(), readback.map, out.size());
  vkFreeCommandBuffers(v.dev, v.pool, 1, &cmd);
  vkDestroyDescriptorPool(v.dev, dpool, nullptr);
  return out;
}

}  // namespace vesk::gpu::d3d11::testing
