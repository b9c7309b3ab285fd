#include "framework/PropertyRegistry.h"

#include <map>

namespace {

std::map<PropertyKey, PropertyEntry>& Registry() {
  // Built on first use so that no static initialiser can see it unbuilt; its
  // destructor frees every entry at process exit.
  static std::map<PropertyKey, PropertyEntry> registry;
  return registry;
}

const bool registryBuilt = (InitPropertyRegistry(), true);

// Width class of a numeric type name: 8, 16, 32, 64, 128 for double; 0 for
// any other type.
int WidthClass(std::string_view name) {
  if (name == "signed char" || name == "unsigned char") return 8;
  if (name == "short" || name == "unsigned short") return 16;
  if (name == "long" || name == "unsigned long") return 32;
  if (name == "__int64" || name == "unsigned __int64") return 64;
  if (name == "double") return 128;
  return 0;
}

}  // namespace

void InitPropertyRegistry() { (void)Registry(); }

bool IsNumericTypeCompatible(std::string_view valueTypeName, std::string_view storedTypeName) {
  (void)registryBuilt;
  if (valueTypeName == storedTypeName) return true;
  const int stored = WidthClass(storedTypeName);
  const int value = WidthClass(valueTypeName);
  if (stored == 0 || value == 0) return false;
  // A double value has the top class, so it is never strictly narrower.
  return value < stored;
}

const PropertyEntry* PropertyRegistry::Find(const PropertyKey& key) {
  const auto& registry = Registry();
  const auto it = registry.find(key);
  return it == registry.end() ? nullptr : &it->second;
}

void PropertyRegistry::AddEntryForTesting(const PropertyKey& key, PropertyEntry entry) {
  Registry()[key] = std::move(entry);
}

void PropertyRegistry::RemoveEntryForTesting(const PropertyKey& key) { Registry().erase(key); }

void PropertyRegistry::ClearForTesting() { Registry().clear(); }

std::size_t PropertyRegistry::SizeForTesting() { return Registry().size(); }
