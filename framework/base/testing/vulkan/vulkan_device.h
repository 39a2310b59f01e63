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

#include "framework/base/error.h"

namespace vesk::testing::vulkan {

class VulkanDevice {
 public:
  // Fails when no Vulkan 1.3 CPU device is there (mesa-vulkan-drivers).
  static Result<std::unique_ptr<VulkanDevice>> Open();
  ~VulkanDevice();
  VulkanDevice(const VulkanDevice&) = delete;
  VulkanDevice& operator=(const VulkanDevice&) = delete;

  // The first memory type among |bits| with every flag of |want|.
  Result<uint32_t> MemoryType(uint32_t bits, VkMemoryPropertyFlags want) const;

  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice phys = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t family = 0;
  // Command buffers from it can be reset one by one.
  VkCommandPool pool = VK_NULL_HANDLE;

 private:
  VulkanDevice() = default;
};

}  // namespace vesk::testing::vulkan

#endif  // FRAMEWORK_BASE_TESTING_VULKAN_VULKAN_DEVICE_H_
