/*
 * Tests the image-reference checks against tables of cases: Problem's grammar messages for single
 * references, and Check's deploy rule for a container's image and tag with the overrides given.
 * Each row pairs an input with the exact text expected, "" meaning the input is accepted. A loop
 * compares every row, and the length limits are tested apart on both sides of their boundary.
 */
#include "internal/imageref/imageref.hpp"

#include <gtest/gtest.h>

namespace quarvel::imageref {
namespace {

// The valid rows cover a host with a port, the bracketed IPv6 host, "localhost" and digests with
// and without a tag. The failing rows reach each rule, and their whole message is compared, not
// just that one exists.
TEST(ImageRefTest, ReferencesByTheGrammar) {
  struct Case {
    const char* reference;
    // The exact message Problem returns, compared in full.
    const char* problem;  // "" for a valid reference
  };
  const Case cases[] = {
      {"nginx", ""},
      {"nginx:1.25", ""},
      {"registry.example.com/shop:1.0.2", ""},
      {"Registry.Example.com:5000/team/shop_api__x-y.z:v1_2.3-rc", ""},
      {"localhost/shop:1", ""},
      {"[::1]:5000/shop:1", ""},
      {"shop@sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", ""},
      {"shop:1@sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", ""},
      {"", "it is empty"},
      {"registry.example.com/shop:1.0:1.2",
       "it has two tags (\"1.0\" and \"1.2\"); a reference has at most one"},
      {"registry.example.com/Shop:1", "the repository \"Shop\" must be lower case"},
      {"Team_x/shop:1",
       "the registry \"Team_x\" is not a host name (letters, digits and inner "
       "'-' between dots)"},
      {"registry.example.com/shop:",
       "the tag is empty (a tag is up to 128 letters, digits, '_', "
       "'.' and '-', not starting with '.' or '-')"},
      {"shop:${BUILD_NUMBER}",
       "the tag \"${BUILD_NUMBER}\" is not a tag (up to 128 letters, "
       "digits, '_', '.' and '-', not starting with '.' or '-')"},
      {"shop:-rc",
       "the tag \"-rc\" is not a tag (up to 128 letters, digits, '_', '.' and '-', not "
       "starting with '.' or '-')"},
      {"shop@sha256:abc", "the digest \"sha256:abc\" is not algorithm:hex (32 or more hex digits)"},
      {"shop@sha256:0123456789abcdef0123456789abcdef:1",
       "a tag follows the digest \"sha256:0123456789abcdef0123456789abcdef:1\" (a tag goes before "
       "'@')"},
      {"registry.example.com//shop",
       "the repository \"/shop\" is not a path of lower-case letters "
       "and digits (joined by '.', '_' or '-') between slashes"},
      {"shop..api",
       "the repository \"shop..api\" is not a path of lower-case letters and digits "
       "(joined by '.', '_' or '-') between slashes"},
      {"registry.example.com:http/shop", "the registry port \"http\" is not a number"},
  };
  // The reference is streamed into the failure so that a mismatch names its row.
  for (const Case& c : cases) EXPECT_EQ(Problem(c.reference), c.problem) << c.reference;
  // A tag of 128 characters is the longest accepted; the 129-character one must give some message,
  // whose text is not checked.
  EXPECT_EQ(Problem("shop:" + std::string(128, 'a')), "");
  EXPECT_NE(Problem("shop:" + std::string(129, 'a')), "");
  // One path component of 256 characters is over the 255-character limit on the name.
  EXPECT_NE(Problem(std::string(256, 'a')), "");
}

// Each expected message quotes the joined image and tag, names the field that holds the fault and
// ends with the fix for that field: container.tag or container.image.
TEST(ImageRefTest, DeployRuleNamesTheValueTheRuleAndTheFix) {
  using overrides::Override;
  struct Case {
    const char* image;
    const char* tag;
    // The overrides in the order given. A later one that sets the tag again wins over an earlier
    // empty one.
    std::vector<Override> given;
    const char* error;  // "" for an image deploy takes
  };
  // An empty tag with no override passes and pulls latest. Only an empty tag left by an override
  // fails.
  const Case cases[] = {
      {"registry.example.com/shop", "1.0.2", {}, ""},
      {"registry.example.com/shop", "", {}, ""},  // latest, as the file says
      {"registry.example.com/shop",
       "${BUILD_NUMBER}",
       {},
       "invalid image reference \"registry.example.com/shop:${BUILD_NUMBER}\": container.tag holds "
       "${BUILD_NUMBER}, which is not expanded (the project file is used as written); give the "
       "value when deploying; fix: --set container.tag=..."},
      {"${REGISTRY}/shop",
       "1",
       {},
       "invalid image reference \"${REGISTRY}/shop:1\": container.image holds ${REGISTRY}, which "
       "is not expanded (the project file is used as written); give the value when deploying; "
       "fix: --set container.image=..."},
      {"registry.example.com/shop",
       "",
       {{"--set", "container.tag", ""}},
       "invalid image reference \"registry.example.com/shop\": --set container.tag= left the tag "
       "empty (an unset variable?), and an image without a tag pulls whatever is latest; fix: "
       "--set container.tag=..."},
      // A later override that sets the tag again wins.
      {"registry.example.com/shop",
       "2",
       {{"--set", "container.tag", ""}, {"--set", "container.tag", "2"}},
       ""},
      {"registry.example.com/shop:1.0",
       "1.2",
       {},
       "invalid image reference \"registry.example.com/shop:1.0:1.2\": it has two tags (\"1.0\" "
       "and \"1.2\"); a reference has at most one; fix: --set container.image=..."},
      {"registry.example.com/Shop",
       "1",
       {},
       "invalid image reference \"registry.example.com/Shop:1\": the repository \"Shop\" must be "
       "lower case; fix: --set container.image=..."},
      {"registry.example.com/shop",
       "1.0 ",
       {},
       "invalid image reference \"registry.example.com/shop:1.0 \": the tag \"1.0 \" is not a tag "
       "(up to 128 letters, digits, '_', '.' and '-', not starting with '.' or '-'); fix: --set "
       "container.tag=..."},
  };
  // A fresh ContainerConfig for each row, so no field carries over from the row before.
  for (const Case& c : cases) {
    types::ContainerConfig container;
    container.Image = c.image;
    container.Tag = c.tag;
    Status got = Check(container, c.given);
    // A Status that is true means success and is compared as "". Otherwise the error's text is
    // compared, and the image and tag are streamed so a failure names them.
    EXPECT_EQ(got ? "" : got.error().what(), c.error) << c.image << " " << c.tag;
  }
}

}  // namespace
}  // namespace quarvel::imageref
