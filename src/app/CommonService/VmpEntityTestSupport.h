#pragma once
// Helpers for the reply entities' tests (header only; the library never
// includes it): JSON text to platform values, loading an entity from JSON
// text, and a round trip through the keyed archive as the HTTP cache does it.

#include "app/Utility/VMEntityBase.h"
#include "app/Utility/SafeParser.h"
#include "platform/KeyedArchive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

inline pf::Value vmJson(std::string_view text) {
  auto v = SafeParser::JSONObjectWithString(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(pf::Value());
}

template <class E> std::shared_ptr<E> vmLoad(std::string_view jsonText) {
  auto entity = std::make_shared<E>();
  entity->loadFromDic(vmJson(jsonText));
  return entity;
}

// Archives `entity` and reads it back; nullptr (and a test failure) when the
// archive cannot be written or read, or holds another class.
template <class E> std::shared_ptr<E> vmArchiveRoundTrip(const std::shared_ptr<E>& entity) {
  std::string error;
  auto bytes = pf::KeyedArchive::archive(pf::Value(pf::ObjectRef(entity)), &error);
  EXPECT_TRUE(bytes.has_value()) << error;
  if (!bytes) return nullptr;
  auto back = pf::KeyedArchive::unarchive(*bytes, &error);
  EXPECT_TRUE(back.has_value()) << error;
  if (!back) return nullptr;
  auto out = back->template object_as<E>();
  EXPECT_TRUE(out != nullptr) << "the archive held another class";
  return out;
}
