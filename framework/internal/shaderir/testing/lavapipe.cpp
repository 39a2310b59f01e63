/*
 * Renders one triangle with a given HLSL library on a Vulkan device and returns the float pixels.
 * Draw wraps the library in a pixel shader main, compiles it and a fixed vertex shader to SPIR-V,
 * then records the image uploads, the draw and the copy to a readable buffer into a single command
 * buffer. It submits that and waits before reading. Objects made along the way are registered in a
 * Scratch, whose destructor releases them on success and on each early return. The device, queue
 * and command pool live in Impl and are reused between draws.
 */
#include "framework/internal/shaderir/testing/lavapipe.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <vulkan/vulkan.h>

#include <cstring>
#include <mutex>

#include "framework/base/testing/vulkan/vulkan_device.h"

namespace vesk::shaderir::testing {
namespace {

// One oversized triangle covers the target without a vertex buffer: ids 0, 1 and 2 give (-1,-1),
// (3,-1) and (-1,3). uv is scaled to pixels: at width 8, x = -1 gives 0 and x = 3 gives 16, so the
// first pixel's centre gets 0.5.
constexpr const char* kVertex =
    "struct VOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };\n"
    "cbuffer Size : register(b0) { float2 size; };\n"
    "VOut main(uint id : SV_VertexID) {\n"
    "\tfloat2 ndc = float2(id == 1 ? 3.0 : -1.0, id == 2 ? 3.0 : -1.0);\n"
    "\tVOut o;\n"
    "\to.pos = float4(ndc, 0.0, 1.0);\n"
    "\to.uv = (ndc * 0.5 + 0.5) * size;\n"
    "\treturn o;\n"
    "}\n";

// glslang's process-wide setup must run before the first shader is parsed; the flag makes it run
// once however many compiles follow.
std::once_flag glslang_once;

// Returns from the enclosing function on failure, so it fits only functions that return a Result.
// The do/while makes it a single statement, usable after an if.
#define VK_CHECK(call)                                                     \
  do {                                                                     \
    VkResult vk_result_ = (call);                                          \
    if (vk_result_ != VK_SUCCESS) return Failf("{} failed: {}", #call, static_cast<int>(vk_result_)); \
  } while (0)

}  // namespace

// Parses, links and translates in turn; a parse or link failure returns glslang's log as the
// error.
Result<std::vector<uint32_t>> CompileHLSL(const std::string& text, bool fragment) {
  std::call_once(glslang_once, [] { glslang::InitializeProcess(); });
  EShLanguage stage = fragment ? EShLangFragment : EShLangVertex;
  glslang::TShader shader(stage);
  const char* s = text.c_str();
  // glslang keeps the pointer rather than copying the text, so both s and text must stay alive
  // until parse is done.
  shader.setStrings(&s, 1);
  shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_1);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_3);
  shader.setEntryPoint("main");
  auto messages = EShMessages(EShMsgDefault | EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules);
  if (!shader.parse(GetDefaultResources(), 100, false, messages)) return Failf("glslang: {}", shader.getInfoLog());
  glslang::TProgram program;
  // The program refers to the shader. Declaring it second means it is destroyed first, as glslang
  // requires.
  program.addShader(&shader);
  if (!program.link(messages)) return Failf("glslang link: {}", program.getInfoLog());
  std::vector<uint32_t> spirv;
  // The intermediate tree belongs to the program, so it must be translated before this function
  // returns.
  glslang::GlslangToSpv(*program.getIntermediate(stage), spirv);
  return spirv;
}

struct Lavapipe::Impl {
  std::unique_ptr<vesk::testing::vulkan::VulkanDevice> vk;
  // Copies of vk's handles, which it owns.
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  VkCommandPool pool = VK_NULL_HANDLE;

  // Everything one Draw makes, destroyed when it returns.
  struct Scratch {
    // Borrowed; the Impl must outlive the Scratch, since the destructor reaches the device and
    // pool through it.
    Impl* d;
    std::vector<vesk::testing::vulkan::Buffer> buffers;
    std::vector<vesk::testing::vulkan::Image> images;
    std::vector<VkShaderModule> modules;
    // Handles start null and are set as Draw proceeds, so the destructor releases just what an
    // interrupted Draw had reached.
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
    VkRenderPass render_pass = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    ~Scratch() {
      VkDevice dev = d->device;
      // Vulkan forbids destroying objects that pending commands use, and an error after the submit
      // can bring us here before the work is known to be done.
      vkDeviceWaitIdle(dev);
      // Users go before what they use: the command buffer first, then the pipeline, and the
      // framebuffer before the image views it refers to. The descriptor set has no entry, as
      // destroying its pool frees it.
      if (cmd) vkFreeCommandBuffers(dev, d->pool, 1, &cmd);
      if (pipeline) vkDestroyPipeline(dev, pipeline, nullptr);
      if (framebuffer) vkDestroyFramebuffer(dev, framebuffer, nullptr);
      if (render_pass) vkDestroyRenderPass(dev, render_pass, nullptr);
      if (descriptor_pool) vkDestroyDescriptorPool(dev, descriptor_pool, nullptr);
      if (pipeline_layout) vkDestroyPipelineLayout(dev, pipeline_layout, nullptr);
      if (set_layout) vkDestroyDescriptorSetLayout(dev, set_layout, nullptr);
      for (auto m : modules) vkDestroyShaderModule(dev, m, nullptr);
      for (auto& i : images) d->vk->Free(i);
      for (auto& b : buffers) d->vk->Free(b);
    }
  };

  // A host-visible buffer holding `bytes`.
  Result<vesk::testing::vulkan::Buffer> buffer(Scratch& s, VkBufferUsageFlags usage, const void* bytes, size_t size) {
    auto b = vk->MakeBuffer(size, usage);
    if (!b) return std::unexpected(b.error());
    // The Scratch takes over the release; the value returned to the caller is a plain copy of the
    // handles and must not be freed.
    s.buffers.push_back(*b);
    // Null bytes leave the contents unset, as Draw wants for the readback buffer that the GPU
    // fills.
    if (bytes && size) std::memcpy(b->map, bytes, size);
    return *b;
  }

  // The format is fixed at four 32-bit floats a texel, which is where the 16 bytes per texel in
  // Draw's buffer sizes come from.
  Result<vesk::testing::vulkan::Image> image(Scratch& s, int w, int h, VkImageUsageFlags usage) {
    auto img = vk->MakeImage(
        {VK_FORMAT_R32G32B32A32_SFLOAT, static_cast<uint32_t>(w), static_cast<uint32_t>(h), usage});
    if (!img) return std::unexpected(img.error());
    s.images.push_back(*img);
    return *img;
  }

  Result<VkShaderModule> module(Scratch& s, const std::vector<uint32_t>& code) {
    // SPIR-V comes as 32-bit words but is passed on as bytes, hence the factor of 4.
    auto m = vk->MakeModule({reinterpret_cast<const uint8_t*>(code.data()), code.size() * 4});
    if (!m) return std::unexpected(m.error());
    s.modules.push_back(*m);
    return *m;
  }
};

// Moves an image between layouts and orders the accesses on both sides: writes named by src finish
// and become visible before dst reads or writes. It covers one mip level and one layer of a colour
// image.
static void barrier(VkCommandBuffer cmd, VkImage img, VkImageLayout from, VkImageLayout to, VkAccessFlags src,
                    VkAccessFlags dst, VkPipelineStageFlags src_stage, VkPipelineStageFlags dst_stage) {
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.srcAccessMask = src;
  b.dstAccessMask = dst;
  b.oldLayout = from;
  b.newLayout = to;
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = img;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cmd, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

Lavapipe::Lavapipe(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
Lavapipe::~Lavapipe() = default;

Result<std::unique_ptr<Lavapipe>> Lavapipe::Open() {
  auto d = std::make_unique<Impl>();
  auto vk = vesk::testing::vulkan::VulkanDevice::Open();
  if (!vk) return std::unexpected(vk.error());
  d->vk = std::move(*vk);
  d->device = d->vk->device;
  d->queue = d->vk->queue;
  d->pool = d->vk->pool;
  // The constructor is private, so make_unique cannot call it; plain new inside a member can.
  return std::unique_ptr<Lavapipe>(new Lavapipe(std::move(d)));
}

Result<std::vector<float>> Lavapipe::Draw(const DrawRequest& req) {
  Impl& d = *impl_;
  // Declared before anything that can fail, so each return below passes through its destructor.
  Impl::Scratch s{&d};
  // The wrapper adds its own main and forwards both inputs; for entry "F" the body is "return
  // F(pos, uv);". The library must therefore not define that main itself.
  std::string frag = req.library +
                     "\nfloat4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target {\n\treturn " +
                     req.entry + "(pos, uv);\n}\n";
  auto fs = CompileHLSL(frag, true);
  if (!fs) return std::unexpected(fs.error());
  auto vs = CompileHLSL(kVertex, false);
  if (!vs) return std::unexpected(vs.error());
  auto fm = d.module(s, *fs);
  if (!fm) return std::unexpected(fm.error());
  auto vm = d.module(s, *vs);
  if (!vm) return std::unexpected(vm.error());

  // Bindings: 0 the vertex shader's target size, 2 the uniforms, 6-9 images.
  float size[4] = {static_cast<float>(req.w), static_cast<float>(req.h), 0, 0};
  // The shader reads only the first two floats; the two zeros fill the block up to 16 bytes.
  auto size_buf = d.buffer(s, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, size, sizeof size);
  if (!size_buf) return std::unexpected(size_buf.error());
  auto ubo = d.buffer(s, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, req.uniforms.data(), req.uniforms.size());
  if (!ubo) return std::unexpected(ubo.error());

  VkCommandBufferAllocateInfo cai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  cai.commandPool = d.pool;
  cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  cai.commandBufferCount = 1;
  VK_CHECK(vkAllocateCommandBuffers(d.device, &cai, &s.cmd));
  VkCommandBufferBeginInfo cbi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  // Recording starts before the uploads so that the copies and the draw share one submission,
  // ordered by the barriers.
  VK_CHECK(vkBeginCommandBuffer(s.cmd, &cbi));

  std::array<VkImageView, 4> views{};
  for (int i = 0; i < 4; i++) {
    const RGBA32FImage* src = req.images[i];
    RGBA32FImage empty{1, 1, {0, 0, 0, 0}};
    // A slot that is null, has no area or has too few floats (a 2x3 image needs 24) falls back to
    // one zero texel, so each of the four bindings still gets a real image.
    if (!src || src->w <= 0 || src->h <= 0 || src->pix.size() < static_cast<size_t>(src->w) * src->h * 4) src = &empty;
    auto img = d.image(s, src->w, src->h, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    if (!img) return std::unexpected(img.error());
    // The pixels are copied into the buffer at once, so `empty` may die with this iteration. The
    // staging buffer itself stays in the Scratch until the GPU has read it.
    auto staging = d.buffer(s, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, src->pix.data(),
                            static_cast<size_t>(src->w) * src->h * 16);
    if (!staging) return std::unexpected(staging.error());
    // The old contents don't matter, so the image may start from UNDEFINED with nothing to wait
    // for.
    barrier(s.cmd, img->image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
            VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    // The zeroed row length and image height mean tightly packed rows, which is how pix is laid
    // out.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {static_cast<uint32_t>(src->w), static_cast<uint32_t>(src->h), 1};
    vkCmdCopyBufferToImage(s.cmd, staging->buf, img->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // Without this the fragment shader could read before the copy lands, or find the image in the
    // wrong layout.
    barrier(s.cmd, img->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
            VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
            VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    views[i] = img->view;
  }

  auto target = d.image(s, req.w, req.h, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
  if (!target) return std::unexpected(target.error());
  auto readback = d.buffer(s, VK_BUFFER_USAGE_TRANSFER_DST_BIT, nullptr, static_cast<size_t>(req.w) * req.h * 16);
  if (!readback) return std::unexpected(readback.error());

  std::vector<VkDescriptorSetLayoutBinding> bindings;
  bindings.push_back({0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr});
  // Binding numbers equal the HLSL register numbers, as no shift is set when compiling: b2 becomes
  // 2, and t6 to t9 become 6 to 9.
  bindings.push_back({2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
  for (uint32_t i = 0; i < 4; i++)
    bindings.push_back({6 + i, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
  VkDescriptorSetLayoutCreateInfo dli{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  dli.bindingCount = static_cast<uint32_t>(bindings.size());
  dli.pBindings = bindings.data();
  VK_CHECK(vkCreateDescriptorSetLayout(d.device, &dli, nullptr, &s.set_layout));
  VkPipelineLayoutCreateInfo pli{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  pli.setLayoutCount = 1;
  pli.pSetLayouts = &s.set_layout;
  VK_CHECK(vkCreatePipelineLayout(d.device, &pli, nullptr, &s.pipeline_layout));
  // Exactly what the single set needs: bindings 0 and 2, plus the four images.
  VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2}, {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 4}};
  VkDescriptorPoolCreateInfo dpi{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  dpi.maxSets = 1;
  dpi.poolSizeCount = 2;
  dpi.pPoolSizes = sizes;
  VK_CHECK(vkCreateDescriptorPool(d.device, &dpi, nullptr, &s.descriptor_pool));
  VkDescriptorSetAllocateInfo dai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  dai.descriptorPool = s.descriptor_pool;
  dai.descriptorSetCount = 1;
  dai.pSetLayouts = &s.set_layout;
  VkDescriptorSet set;
  VK_CHECK(vkAllocateDescriptorSets(d.device, &dai, &set));
  VkDescriptorBufferInfo size_info{size_buf->buf, 0, VK_WHOLE_SIZE};
  VkDescriptorBufferInfo ubo_info{ubo->buf, 0, VK_WHOLE_SIZE};
  // The writes keep pointers into this array, so it must have a fixed size and live until
  // vkUpdateDescriptorSets has run.
  std::array<VkDescriptorImageInfo, 4> image_infos{};
  std::vector<VkWriteDescriptorSet> writes;
  VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  w.dstSet = set;
  w.descriptorCount = 1;
  w.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  w.dstBinding = 0;
  w.pBufferInfo = &size_info;
  writes.push_back(w);
  // The first write was pushed as a copy, so changing w and pushing it again doesn't disturb it.
  w.dstBinding = 2;
  w.pBufferInfo = &ubo_info;
  writes.push_back(w);
  for (uint32_t i = 0; i < 4; i++) {
    // The layout must be the one the upload barrier left the image in. A sampled-image descriptor
    // ignores the sampler, so that stays null.
    image_infos[i] = {VK_NULL_HANDLE, views[i], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet iw{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    iw.dstSet = set;
    iw.dstBinding = 6 + i;
    iw.descriptorCount = 1;
    iw.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    iw.pImageInfo = &image_infos[i];
    writes.push_back(iw);
  }
  vkUpdateDescriptorSets(d.device, static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);

  auto rp = d.vk->MakeRenderPass({VK_FORMAT_R32G32B32A32_SFLOAT});
  if (!rp) return std::unexpected(rp.error());
  s.render_pass = *rp;
  auto fb = d.vk->MakeFramebuffer(s.render_pass, target->view, static_cast<uint32_t>(req.w),
                                  static_cast<uint32_t>(req.h));
  if (!fb) return std::unexpected(fb.error());
  s.framebuffer = *fb;

  VkViewport vp{0, 0, static_cast<float>(req.w), static_cast<float>(req.h), 0, 1};
  VkRect2D sc{{0, 0}, {static_cast<uint32_t>(req.w), static_cast<uint32_t>(req.h)}};
  vesk::testing::vulkan::PipelineDesc pd;
  pd.vs = *vm;
  pd.ps = *fm;
  pd.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  pd.viewport = &vp;
  pd.scissor = &sc;
  pd.layout = s.pipeline_layout;
  pd.pass = s.render_pass;
  auto pipeline = d.vk->MakePipeline(pd);
  if (!pipeline) return std::unexpected(pipeline.error());
  s.pipeline = *pipeline;

  VkClearValue clear;
  // Four floats of 4 bytes; the float32 member is the right one because the target has a float
  // format.
  std::memcpy(clear.color.float32, req.clear.data(), 16);
  VkRenderPassBeginInfo rbi{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  rbi.renderPass = s.render_pass;
  rbi.framebuffer = s.framebuffer;
  rbi.renderArea = sc;
  rbi.clearValueCount = 1;
  rbi.pClearValues = &clear;
  vkCmdBeginRenderPass(s.cmd, &rbi, VK_SUBPASS_CONTENTS_INLINE);
  vkCmdBindPipeline(s.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, s.pipeline);
  vkCmdBindDescriptorSets(s.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, s.pipeline_layout, 0, 1, &set, 0, nullptr);
  // No vertex buffer is bound; the three vertices come from SV_VertexID alone.
  vkCmdDraw(s.cmd, 3, 1, 0, 0);
  vkCmdEndRenderPass(s.cmd);
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {static_cast<uint32_t>(req.w), static_cast<uint32_t>(req.h), 1};
  // No barrier is recorded for the target here, so this copy depends on the render pass ending
  // with it in TRANSFER_SRC_OPTIMAL.
  vkCmdCopyImageToBuffer(s.cmd, target->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback->buf, 1, &region);
  VK_CHECK(vkEndCommandBuffer(s.cmd));
  VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  si.commandBufferCount = 1;
  si.pCommandBuffers = &s.cmd;
  VK_CHECK(vkQueueSubmit(d.queue, 1, &si, VK_NULL_HANDLE));
  // The mapped memory holds the pixels only once the queue has drained, so this must come before
  // the memcpy.
  VK_CHECK(vkQueueWaitIdle(d.queue));
  // An 8x8 target gives 8 * 8 * 4 = 256 floats, or 1024 bytes, with no gaps between rows.
  std::vector<float> out(static_cast<size_t>(req.w) * req.h * 4);
  std::memcpy(out.data(), readback->map, out.size() * 4);
  return out;
}

}  // namespace vesk::shaderir::testing
