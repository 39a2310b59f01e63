// The Vulkan instance, CPU device, graphics queue and command pool that the
// offscreen test executors draw with. lavapipe offers Vulkan 1.3 with the
// features they need: dual-source blending (the renderer's subpixel text and
// holes) and robust image access (out-of-range loads read zeros, as
// Direct3D's do).
//
// THREAD-SAFETY: one VulkanDevice is used by one thread at a time.
#ifndef FRAMEWORK_BASE_TESTING_VULKAN_VULKAN_DEVICE_H_
#define FRAMEWORK_BASE_TESTING_VULKAN_VULKAN_DEVICE_H_

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <span>

#include "framework/base/error.h"

namespace vesk::testing::vulkan {

// A host-visible, coherent buffer, mapped for its whole life.
struct Buffer {
  VkBuffer buf = VK_NULL_HANDLE;
  VkDeviceMemory mem = VK_NULL_HANDLE;
  void* map = nullptr;
  VkDeviceSize size = 0;
};

// A 2D image of one level with a view of all of it.
struct Image {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory mem = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
};

struct ImageDesc {
  VkFormat format = VK_FORMAT_B8G8R8A8_UNORM;
  uint32_t w = 1, h = 1;
  VkImageUsageFlags usage = VK_IMAGE_USAGE_SAMPLED_BIT;
  // Linear images live in host-visible memory, written through a mapping in
  // the preinitialised layout; optimal ones start undefined.
  VkImageTiling tiling = VK_IMAGE_TILING_OPTIMAL;
};

// One colour attachment in one subpass.
struct PassDesc {
  VkFormat format = VK_FORMAT_B8G8R8A8_UNORM;
  VkAttachmentLoadOp load = VK_ATTACHMENT_LOAD_OP_CLEAR;
  VkImageLayout initial = VK_IMAGE_LAYOUT_UNDEFINED;
  VkImageLayout final = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  VkImageLayout during = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
};

// A graphics pipeline of two stages drawing filled, unculled primitives into
// one colour attachment without multisampling.
struct PipelineDesc {
  VkShaderModule vs = VK_NULL_HANDLE, ps = VK_NULL_HANDLE;
  const char* vsEntry = "main";
  const char* psEntry = "main";
  // One binding stepped per instance when there are attributes.
  std::span<const VkVertexInputAttributeDescription> attributes;
  uint32_t stride = 0;
  VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
  VkPipelineColorBlendAttachmentState blend{VK_FALSE,
                                            VK_BLEND_FACTOR_ZERO,
                                            VK_BLEND_FACTOR_ZERO,
                                            VK_BLEND_OP_ADD,
                                            VK_BLEND_FACTOR_ZERO,
                                            VK_BLEND_FACTOR_ZERO,
                                            VK_BLEND_OP_ADD,
                                            0xf};
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkRenderPass pass = VK_NULL_HANDLE;
  // Fixed viewport and scissor when set; dynamic state otherwise.
  const VkViewport* viewport = nullptr;
  const VkRect2D* scissor = nullptr;
};

class VulkanDevice {
 public:
  // Fails when no Vulkan 1.3 CPU device is there (mesa-vulkan-drivers).
  static Result<std::unique_ptr<VulkanDevice>> Open();
  ~VulkanDevice();
  VulkanDevice(const VulkanDevice&) = delete;
  VulkanDevice& operator=(const VulkanDevice&) = delete;

  // The first memory type among |bits| with every flag of |want|.
  Result<uint32_t> MemoryType(uint32_t bits, VkMemoryPropertyFlags want) const;

  // Zero-filled, at least 16 bytes. What a failed call made is freed.
  Result<Buffer> MakeBuffer(VkDeviceSize size, VkBufferUsageFlags usage) const;
  Result<Image> MakeImage(const ImageDesc& d) const;
  Result<VkRenderPass> MakeRenderPass(const PassDesc& d) const;
  Result<VkFramebuffer> MakeFramebuffer(VkRenderPass pass, VkImageView view, uint32_t w, uint32_t h) const;
  Result<VkShaderModule> MakeModule(std::span<const uint8_t> spirv) const;
  Result<VkPipeline> MakePipeline(const PipelineDesc& d) const;
  // Null handles are skipped.
  void Free(Buffer& b) const;
  void Free(Image& i) const;

  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice phys = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t family = 0;
  // Command buffers from it can be reset one by one.
  VkCommandPool pool = VK_NULL_HANDLE;

 private:
  VulkanDevice() = default;
  // Memory of a type among |req|'s with every flag of |want|.
  VkResult allocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags want, VkDeviceMemory& mem) const;
};

}  // namespace vesk::testing::vulkan

#endif  // FRAMEWORK_BASE_TESTING_VULKAN_VULKAN_DEVICE_H_
