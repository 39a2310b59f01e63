/*
 * Opens the CPU Vulkan device for offscreen tests and wraps the creation calls that the executors
 * repeat. Open() fills the handles in order: instance, physical device, queue family, device,
 * queue, command pool; each step needs the ones before it, and the destructor takes them down in
 * reverse. The Make functions use those handles and report a failure as an Error naming the Vulkan
 * call. What they return belongs to the caller, who must destroy it before the VulkanDevice goes
 * away. Only buffers and images have a Free() here; passes, framebuffers, modules and pipelines
 * are destroyed with the plain Vulkan calls on |device|.
 */
#include "framework/base/testing/vulkan/vulkan_device.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vesk::testing::vulkan {

namespace {

// Coherent memory needs no flush or invalidate calls around CPU access through the mapping.
constexpr VkMemoryPropertyFlags kHostMemory = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// The VkResult is printed as its number, so VK_ERROR_OUT_OF_DEVICE_MEMORY shows as -2.
Error vkFail(const char* what, VkResult r) {
  return Error(fmt::format("lavapipe: {} failed ({})", what, static_cast<int>(r)));
}

}  // namespace

// Also runs on a half-opened device when Open() returns early, hence the null checks.
VulkanDevice::~VulkanDevice() {
  if (device != VK_NULL_HANDLE) {
    // The pool and its command buffers may not be destroyed while the queue still runs them.
    vkDeviceWaitIdle(device);
    if (pool != VK_NULL_HANDLE) vkDestroyCommandPool(device, pool, nullptr);
    vkDestroyDevice(device, nullptr);
  }
  if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}

// Bit i of |bits| stands for memory type i. With bits = 6 and want = 6 (host visible 2 + coherent
// 4), type 0 is not allowed, type 1 with flags 1 gives 1 & 6 = 0 and is passed over, and type 2
// with flags 7 gives 7 & 6 = 6 and is returned. A |want| of 0 takes the first allowed type.
Result<uint32_t> VulkanDevice::MemoryType(uint32_t bits, VkMemoryPropertyFlags want) const {
  VkPhysicalDeviceMemoryProperties mp;
  vkGetPhysicalDeviceMemoryProperties(phys, &mp);
  for (uint32_t i = 0; i < mp.memoryTypeCount; i++) {
    if ((bits & (1u << i)) != 0 && (mp.memoryTypes[i].propertyFlags & want) == want) return i;
  }
  return Fail(Error("lavapipe: no suitable memory type"));
}

VkResult VulkanDevice::allocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags want,
                                VkDeviceMemory& mem) const {
  const Result<uint32_t> type = MemoryType(req.memoryTypeBits, want);
  // A missing memory type is folded into a VkResult so that callers have one error path; they
  // report it as a failed vkAllocateMemory.
  if (!type) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  ai.allocationSize = req.size;
  ai.memoryTypeIndex = *type;
  return vkAllocateMemory(device, &ai, nullptr, &mem);
}

Result<Buffer> VulkanDevice::MakeBuffer(VkDeviceSize size, VkBufferUsageFlags usage) const {
  Buffer b;
  VkBufferCreateInfo bi{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  // Vulkan forbids buffers of size 0, so 0 becomes 16 while 100 stays 100.
  bi.size = std::max<VkDeviceSize>(size, 16);
  bi.usage = usage;
  if (VkResult r = vkCreateBuffer(device, &bi, nullptr, &b.buf); r != VK_SUCCESS) {
    return Fail(vkFail("vkCreateBuffer", r));
  }
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(device, b.buf, &req);
  // |what| follows the last call tried, so the shared error exit below can name the one that
  // failed; each step runs only if the one before succeeded.
  const char* what = "vkAllocateMemory";
  VkResult r = allocate(req, kHostMemory, b.mem);
  if (r == VK_SUCCESS) {
    r = vkBindBufferMemory(device, b.buf, b.mem, 0);
    what = "vkBindBufferMemory";
  }
  if (r == VK_SUCCESS) {
    r = vkMapMemory(device, b.mem, 0, VK_WHOLE_SIZE, 0, &b.map);
    what = "vkMapMemory";
  }
  if (r != VK_SUCCESS) {
    Free(b);
    return Fail(vkFail(what, r));
  }
  // This is the size after rounding up, not the one asked for, and it may be less than the memory
  // allocated (req.size).
  b.size = bi.size;
  std::memset(b.map, 0, b.size);
  return b;
}

// Follows the same chain as MakeBuffer, with one cleanup at the end. The image is not mapped here:
// for a linear one the caller maps |mem| itself.
Result<Image> VulkanDevice::MakeImage(const ImageDesc& d) const {
  Image t;
  const bool linear = d.tiling == VK_IMAGE_TILING_LINEAR;
  VkImageCreateInfo ii{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  ii.imageType = VK_IMAGE_TYPE_2D;
  ii.format = d.format;
  // A zero extent is not valid in Vulkan, so an empty image becomes one texel wide or high.
  ii.extent = {std::max<uint32_t>(d.w, 1), std::max<uint32_t>(d.h, 1), 1};
  ii.mipLevels = 1;
  ii.arrayLayers = 1;
  ii.samples = VK_SAMPLE_COUNT_1_BIT;
  ii.tiling = d.tiling;
  ii.usage = d.usage;
  // Texels the CPU writes before the first layout transition survive only from the preinitialised
  // layout; a transition from undefined may discard them.
  ii.initialLayout = linear ? VK_IMAGE_LAYOUT_PREINITIALIZED : VK_IMAGE_LAYOUT_UNDEFINED;
  if (VkResult r = vkCreateImage(device, &ii, nullptr, &t.image); r != VK_SUCCESS) {
    return Fail(vkFail("vkCreateImage", r));
  }
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(device, t.image, &req);
  const char* what = "vkAllocateMemory";
  // An optimal image is not touched by the CPU, so it makes no demand on the memory type.
  VkResult r = allocate(req, linear ? kHostMemory : 0, t.mem);
  if (r == VK_SUCCESS) {
    r = vkBindImageMemory(device, t.image, t.mem, 0);
    what = "vkBindImageMemory";
  }
  // The view comes after the bind because Vulkan requires the image to have its memory by then.
  if (r == VK_SUCCESS) {
    VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = t.image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = d.format;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    r = vkCreateImageView(device, &vi, nullptr, &t.view);
    what = "vkCreateImageView";
  }
  if (r != VK_SUCCESS) {
    Free(t);
    return Fail(vkFail(what, r));
  }
  return t;
}

// With the defaults of PassDesc the image goes from undefined to colour attachment to transfer
// source, ready to be copied out. Undefined drops the old pixels, which suits a clear; a pass that
// loads them must name the image's real layout in |initial|.
Result<VkRenderPass> VulkanDevice::MakeRenderPass(const PassDesc& d) const {
  VkAttachmentDescription att{};
  att.format = d.format;
  att.samples = VK_SAMPLE_COUNT_1_BIT;
  att.loadOp = d.load;
  // The pixels are read after the pass, so they have to be stored.
  att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  att.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  att.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  att.initialLayout = d.initial;
  att.finalLayout = d.final;
  // Index 0 is the only attachment, and thus location 0 in the fragment shader's output.
  VkAttachmentReference ref{0, d.during};
  VkSubpassDescription sub{};
  sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  sub.colorAttachmentCount = 1;
  sub.pColorAttachments = &ref;
  VkRenderPassCreateInfo rp{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  rp.attachmentCount = 1;
  rp.pAttachments = &att;
  rp.subpassCount = 1;
  rp.pSubpasses = &sub;
  VkRenderPass pass = VK_NULL_HANDLE;
  if (VkResult r = vkCreateRenderPass(device, &rp, nullptr, &pass); r != VK_SUCCESS) {
    return Fail(vkFail("vkCreateRenderPass", r));
  }
  return pass;
}

// |view| must have the format given to MakeRenderPass, and its image must be at least |w| by |h|.
Result<VkFramebuffer> VulkanDevice::MakeFramebuffer(VkRenderPass pass, VkImageView view, uint32_t w,
                                                    uint32_t h) const {
  VkFramebufferCreateInfo fi{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
  fi.renderPass = pass;
  fi.attachmentCount = 1;
  fi.pAttachments = &view;
  fi.width = w;
  fi.height = h;
  fi.layers = 1;
  VkFramebuffer f = VK_NULL_HANDLE;
  if (VkResult r = vkCreateFramebuffer(device, &fi, nullptr, &f); r != VK_SUCCESS) {
    return Fail(vkFail("vkCreateFramebuffer", r));
  }
  return f;
}

// |spirv| must be 4-byte aligned and a multiple of 4 bytes long: the size is given in bytes, but
// Vulkan reads the code as 32-bit words.
Result<VkShaderModule> VulkanDevice::MakeModule(std::span<const uint8_t> spirv) const {
  VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  ci.codeSize = spirv.size();
  ci.pCode = reinterpret_cast<const uint32_t*>(spirv.data());
  VkShaderModule m = VK_NULL_HANDLE;
  if (VkResult r = vkCreateShaderModule(device, &ci, nullptr, &m); r != VK_SUCCESS) {
    return Fail(vkFail("vkCreateShaderModule", r));
  }
  return m;
}

// The create structures point at one another and at locals and |d|; that holds because Vulkan
// reads them only during the create call.
Result<VkPipeline> VulkanDevice::MakePipeline(const PipelineDesc& d) const {
  VkPipelineShaderStageCreateInfo stages[2]{};
  stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT, d.vs,
               d.vsEntry, nullptr};
  stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT, d.ps,
               d.psEntry, nullptr};
  // Attributes must name binding 0. The rate is per instance, so all vertices of one instance see
  // the same attribute values and the vertex shader tells corners apart by the vertex index.
  const VkVertexInputBindingDescription vb{0, d.stride, VK_VERTEX_INPUT_RATE_INSTANCE};
  VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  if (!d.attributes.empty()) {
    vi.vertexBindingDescriptionCount = 1;
    vi.pVertexBindingDescriptions = &vb;
    vi.vertexAttributeDescriptionCount = static_cast<uint32_t>(d.attributes.size());
    vi.pVertexAttributeDescriptions = d.attributes.data();
  }
  VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  ia.topology = d.topology;
  VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  // The counts stay 1 even when the pointers are null: Vulkan ignores the pointer of a state that
  // is dynamic, but still needs the count.
  vp.viewportCount = 1;
  vp.pViewports = d.viewport;
  vp.scissorCount = 1;
  vp.pScissors = d.scissor;
  VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  rs.polygonMode = VK_POLYGON_MODE_FILL;
  rs.cullMode = VK_CULL_MODE_NONE;
  rs.lineWidth = 1;
  VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  cb.attachmentCount = 1;
  cb.pAttachments = &d.blend;
  // Viewport and scissor are decided separately. Each one left null must be set in the command
  // buffer before drawing.
  std::vector<VkDynamicState> dyn;
  if (d.viewport == nullptr) dyn.push_back(VK_DYNAMIC_STATE_VIEWPORT);
  if (d.scissor == nullptr) dyn.push_back(VK_DYNAMIC_STATE_SCISSOR);
  VkPipelineDynamicStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  ds.dynamicStateCount = static_cast<uint32_t>(dyn.size());
  ds.pDynamicStates = dyn.data();
  VkGraphicsPipelineCreateInfo gp{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  gp.stageCount = 2;
  gp.pStages = stages;
  gp.pVertexInputState = &vi;
  gp.pInputAssemblyState = &ia;
  gp.pViewportState = &vp;
  gp.pRasterizationState = &rs;
  gp.pMultisampleState = &ms;
  gp.pColorBlendState = &cb;
  gp.pDynamicState = dyn.empty() ? nullptr : &ds;
  gp.layout = d.layout;
  gp.renderPass = d.pass;
  VkPipeline pipeline = VK_NULL_HANDLE;
  if (VkResult r = vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &gp, nullptr, &pipeline); r != VK_SUCCESS) {
    return Fail(vkFail("vkCreateGraphicsPipelines", r));
  }
  return pipeline;
}

void VulkanDevice::Free(Buffer& b) const {
  if (b.buf != VK_NULL_HANDLE) vkDestroyBuffer(device, b.buf, nullptr);
  // Freeing the memory also ends its mapping, so there is no unmap call and b.map is dead from
  // here on.
  if (b.mem != VK_NULL_HANDLE) vkFreeMemory(device, b.mem, nullptr);
  // Clearing the handles makes a second Free() harmless; the image overload does the same.
  b = Buffer{};
}

void VulkanDevice::Free(Image& i) const {
  // The view goes before the image it was made from, and the memory last.
  if (i.view != VK_NULL_HANDLE) vkDestroyImageView(device, i.view, nullptr);
  if (i.image != VK_NULL_HANDLE) vkDestroyImage(device, i.image, nullptr);
  if (i.mem != VK_NULL_HANDLE) vkFreeMemory(device, i.mem, nullptr);
  i = Image{};
}

Result<std::unique_ptr<VulkanDevice>> VulkanDevice::Open() {
  // Kept loaded, so that what the driver leaves behind at exit is still
  // attributed to it by the leak checker.
  dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
  // Owned from the start, so each early return below releases what has been made so far.
  std::unique_ptr<VulkanDevice> d(new VulkanDevice());
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  ici.pApplicationInfo = &app;
  if (VkResult r = vkCreateInstance(&ici, nullptr, &d->instance); r != VK_SUCCESS) {
    // The destructor judges by null handles, so a failed create must leave null behind; the device
    // and the pool get the same treatment.
    d->instance = VK_NULL_HANDLE;
    return Fail(vkFail("vkCreateInstance", r));
  }
  uint32_t n = 0;
  // The first call only counts and the second fills the array; |n| is then what was really
  // written, so the array is cut to it.
  vkEnumeratePhysicalDevices(d->instance, &n, nullptr);
  std::vector<VkPhysicalDevice> devs(n);
  vkEnumeratePhysicalDevices(d->instance, &n, devs.data());
  devs.resize(n);
  for (VkPhysicalDevice p : devs) {
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(p, &props);
    // The loop does not stop at a match, so with several suitable devices the last one listed is
    // used. Real GPUs are passed over even when they come first.
    if (props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU && props.apiVersion >= VK_API_VERSION_1_3) d->phys = p;
  }
  if (d->phys == VK_NULL_HANDLE) return Fail(Error("lavapipe: no Vulkan 1.3 CPU device (mesa-vulkan-drivers)"));
  uint32_t qn = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(d->phys, &qn, nullptr);
  std::vector<VkQueueFamilyProperties> qs(qn);
  vkGetPhysicalDeviceQueueFamilyProperties(d->phys, &qn, qs.data());
  bool found = false;
  // The first family with graphics wins. Such a family can also do transfers, so one queue serves
  // both drawing and copying.
  for (uint32_t i = 0; i < qn && !found; i++) {
    if ((qs[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) {
      d->family = i;
      found = true;
    }
  }
  if (!found) return Fail(Error("lavapipe: no graphics queue"));
  const float prio = 1;
  VkDeviceQueueCreateInfo qci{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  qci.queueFamilyIndex = d->family;
  qci.queueCount = 1;
  qci.pQueuePriorities = &prio;
  VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  // Device creation fails if the driver lacks either of the features asked for here, so an opened
  // device is sure to have them.
  f13.robustImageAccess = VK_TRUE;
  VkPhysicalDeviceFeatures features{};
  features.dualSrcBlend = VK_TRUE;
  VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  // The 1.3 features travel in the pNext chain, while the 1.0 ones go through pEnabledFeatures.
  dci.pNext = &f13;
  dci.queueCreateInfoCount = 1;
  dci.pQueueCreateInfos = &qci;
  dci.pEnabledFeatures = &features;
  if (VkResult r = vkCreateDevice(d->phys, &dci, nullptr, &d->device); r != VK_SUCCESS) {
    d->device = VK_NULL_HANDLE;
    return Fail(vkFail("vkCreateDevice", r));
  }
  // Queue 0 is the single one requested above; it belongs to the device and is not destroyed by
  // itself.
  vkGetDeviceQueue(d->device, d->family, 0, &d->queue);
  VkCommandPoolCreateInfo cpi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  cpi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  cpi.queueFamilyIndex = d->family;
  if (VkResult r = vkCreateCommandPool(d->device, &cpi, nullptr, &d->pool); r != VK_SUCCESS) {
    d->pool = VK_NULL_HANDLE;
    return Fail(vkFail("vkCreateCommandPool", r));
  }
  return d;
}

}  // namespace vesk::testing::vulkan
