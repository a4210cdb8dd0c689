/*
 * Checks descriptions built with MakeField and MakeRecord on two small records: Outer holds an
 * optional Inner, a list of Inner and a string map. Values are reached and changed only through
 * Ref, and the asserts then read the plain structs to show the writes landed in them.
 */
#include "internal/reflect/reflect.hpp"

#include <gtest/gtest.h>

namespace quarvel::reflect {
namespace {

struct Inner {
  std::string Path;
  std::int64_t Port = 0;
  // The static makes Reflect return one Type object, and the element types of Outer's Probe and
  // Items fields point to it.
  static const Type& Reflect() {
    static const Type t =
        MakeRecord("test.Inner", {MakeField<&Inner::Path>("Path", "path"),
                                  MakeField<&Inner::Port>("Port", "port", kOmitEmpty)});
    return t;
  }
};

struct Outer {
  bool Enabled = false;
  std::optional<Inner> Probe;
  std::vector<Inner> Items;
  StringMap Labels;
  static const Type& Reflect() {
    static const Type t =
        MakeRecord("test.Outer", {MakeField<&Outer::Enabled>("Enabled", "enabled"),
                                  MakeField<&Outer::Probe>("Probe", "probe", kOmitEmpty),
                                  MakeField<&Outer::Items>("Items", "items", kOmitEmpty),
                                  MakeField<&Outer::Labels>("Labels", "labels", kOmitEmpty)});
    return t;
  }
};

TEST(ReflectTest, DescribesTypesAndReachesFields) {
  Outer o;
  Ref r = RefOf(o);
  EXPECT_EQ(r.type->name, "test.Outer");
  const Field* probe = r.type->FieldByName("Probe");
  ASSERT_NE(probe, nullptr);
  // The optional wrapper prefixes "*" to the element's name; the list in the next check prefixes
  // "[]".
  EXPECT_EQ(probe->type->name, "*test.Inner");
  EXPECT_EQ(r.type->FieldByKey("items")->type->name, "[]test.Inner");
  EXPECT_EQ(r.type->FieldByName("Missing"), nullptr);

  Ref p = r.FieldRef(*probe);
  EXPECT_EQ(p.OptionalValue().ptr, nullptr);
  // OptionalEmplace makes a zero Inner present in `o.Probe` and returns its address, so the write
  // through the "path" field lands in `o.Probe->Path`.
  p.OptionalEmplace().FieldRef(*Inner::Reflect().FieldByKey("path")).AsString() = "/health";
  ASSERT_TRUE(o.Probe.has_value());
  EXPECT_EQ(o.Probe->Path, "/health");

  Ref items = r.FieldRef(*r.type->FieldByKey("items"));
  // Each call emplaces a default Inner at the end of `o.Items`, so the size is 2 when read through
  // the Ref and through the struct.
  items.ListAppend();
  items.ListAppend();
  EXPECT_EQ(items.ListSize(), 2u);
  EXPECT_EQ(o.Items.size(), 2u);
}

// Traced: a default Outer is empty; emplacing Probe makes Outer non-empty even though the Inner
// inside is still empty; setting Port to 1 makes that Inner non-empty.
TEST(ReflectTest, EmptinessLooksIntoRecords) {
  Outer o;
  EXPECT_TRUE(IsEmpty(RefOf(o)));
  o.Probe.emplace();
  EXPECT_FALSE(IsEmpty(RefOf(o)));  // a present optional is not empty
  EXPECT_TRUE(IsEmpty(RefOf(*o.Probe)));
  o.Probe->Port = 1;
  EXPECT_FALSE(IsEmpty(RefOf(*o.Probe)));
}

}  // namespace
}  // namespace quarvel::reflect
