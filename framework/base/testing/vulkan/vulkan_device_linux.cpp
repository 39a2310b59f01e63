#include "framework/base/testing/vulkan/vulkan_device.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <vector>

namespace vesk::testing::vulkan {

namespace {

Error vkFail(const char* what, VkResult r) {
  return Error(fmt::format("lavapipe: {} failed ({})", what, static_cast<int>(r)));
}

}  // namespace

VulkanDevice::~VulkanDevice() {
  if (device != VK_NULL_HANDLE) {
    vkDeviceWaitIdle(device);
    if (pool != VK_NULL_HANDLE) vkDestroyCommandPool(device, pool, nullptr);
    vkDestroyDevice(device, nullptr);
  }
  if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}

Result<uint32_t> VulkanDevice::MemoryType(uint32_t bits, VkMemoryPropertyFlags want) const {
  VkPhysicalDeviceMemoryProperties mp;
  vkGetPhysicalDeviceMemoryProperties(phys, &mp);
  for (uint32_t i = 0; i < mp.memoryTypeCount; i++) {
    if ((bits & (1u << i)) != 0 && (mp.memoryTypes[i].propertyFlags & want) == want) return i;
  }
  return Fail(Error("lavapipe: no suitable memory type"));
}

Result<std::unique_ptr<VulkanDevice>> VulkanDevice::Open() {
  // Kept loaded, so that what the driver leaves behind at exit is still
  // attributed to it by the leak checker.
  dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
  std::unique_ptr<VulkanDevice> d(new VulkanDevice());
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  ici.pApplicationInfo = &app;
  if (VkResult r = vkCreateInstance(&ici, nullptr, &d->instance); r != VK_SUCCESS) {
    d->instance = VK_NULL_HANDLE;
    return Fail(vkFail("vkCreateInstance", r));
  }
  uint32_t n = 0;
  vkEnumeratePhysicalDevices(d->instance, &n, nullptr);
  std::vector<VkPhysicalDevice> devs(n);
  vkEnumeratePhysicalDevices(d->instance, &n, devs.data());
  devs.resize(n);
  for (VkPhysicalDevice p : devs) {
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(p, &props);
    if (props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU && props.apiVersion >= VK_API_VERSION_1_3) d->phys = p;
  }
  if (d->phys == VK_NULL_HANDLE) return Fail(Error("lavapipe: no Vulkan 1.3 CPU device (mesa-vulkan-drivers)"));
  uint32_t qn = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(d->phys, &qn, nullptr);
  std::vector<VkQueueFamilyProperties> qs(qn);
  vkGetPhysicalDeviceQueueFamilyProperties(d->phys, &qn, qs.data());
  bool found = false;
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
  f13.robustImageAccess = VK_TRUE;
  VkPhysicalDeviceFeatures features{};
  features.dualSrcBlend = VK_TRUE;
  VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  dci.pNext = &f13;
  dci.queueCreateInfoCount = 1;
  dci.pQueueCreateInfos = &qci;
  dci.pEnabledFeatures = &features;
  if (VkResult r = vkCreateDevice(d->phys, &dci, nullptr, &d->device); r != VK_SUCCESS) {
    d->device = VK_NULL_HANDLE;
    return Fail(vkFail("vkCreateDevice", r));
  }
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
