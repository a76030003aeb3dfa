// Gathered light: patch results, the 2 x 2 fold, energy files on disk and
// development from them, over the memory device.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "render/lighting/radiosity_generator.h"
#include "render/model/model_test_support.h"
#include "support/data_tree.h"
#include "support/failing_file_layer.h"
#include "support/scoped_layer.h"
#include "utility/system/error.h"

namespace kvr::test {
namespace {

using script::idstring;

std::vector<float> gathered_floats(const Image& image) {
    std::vector<float> values(image.bytes.size() / sizeof(float));
    std::memcpy(values.data(), image.bytes.data(), values.size() * sizeof(float));
    return values;
}

std::string energy_bytes(const std::vector<float>& values) {
    std::string bytes(values.size() * sizeof(float), '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Two 2 x 1 lightmaps, "3_crate" and "4_wall", and a folder on disk.
class LightGatheringTest : public ModelTest {
protected:
    LightGatheringTest() {
        crate.set_name(idstring("crate"));
        wall.set_name(idstring("wall"));
    }
    void add_both() {
        generator.add_lightmap_model(&crate, 3, 0.0f, 0.5f, 0, 2, 1, false, false, false, idstring(),
                                     idstring());
        generator.add_lightmap_model(&wall, 4, 0.0f, 0.5f, 0, 2, 1, false, false, false, idstring(),
                                     idstring());
    }
    RadiosityGenerator::StaticModel& record(std::size_t i) { return *generator.models()[i]; }

    DataTree folder;
    RadiosityGenerator generator{&device, false};
    Model crate;
    Model wall;
};

TEST_F(LightGatheringTest, APatchResultLandsInItsTexelTimesItsWeight) {
    add_both();
    RadiosityGenerator::Patch patch;
    patch.model = &record(1);
    patch.u = 1.9f;  // truncated to column 1
    patch.weight = 0.5f;
    RadiosityGenerator::store_result(patch, {0.2f, 0.4f, 0.6f, 1.0f});
    EXPECT_EQ(gathered_floats(*record(1).gather_image),
              (std::vector<float>{0, 0, 0, 0, 0.1f, 0.2f, 0.3f, 0.5f}));
    // A texel outside the image writes nothing.
    patch.v = 1.0f;
    RadiosityGenerator::store_result(patch, {9.0f, 9.0f, 9.0f, 9.0f});
    EXPECT_EQ(gathered_floats(*record(1).gather_image)[4], 0.1f);
    EXPECT_EQ(gathered_floats(*record(0).gather_image), std::vector<float>(8, 0.0f));
}

TEST(LightFold, EachTexelIsTheAverageOfItsTwoByTwoBlock) {
    Image source = make_raw_image(format_a32b32g32r32f, 4, 2);
    // Channel c of source texel (x, y) = x + 4 y + 10 c, except the first
    // block's red: 1, 2, 3, 6.
    std::vector<float> values(4 * 2 * 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c)
                values[static_cast<std::size_t>((y * 4 + x) * 4 + c)] =
                    static_cast<float>(x + 4 * y + 10 * c);
    values[0] = 1;
    values[4] = 2;
    values[16] = 3;
    values[20] = 6;
    std::memcpy(source.bytes.data(), values.data(), source.bytes.size());
    Image folded = make_raw_image(format_a32b32g32r32f, 2, 1);
    fold_image(source, folded);
    EXPECT_EQ(gathered_floats(folded),
              (std::vector<float>{3, 12.5f, 22.5f, 32.5f, 4.5f, 14.5f, 24.5f, 34.5f}));

    // Sizes that do not halve leave the destination alone.
    Image odd = make_raw_image(format_a32b32g32r32f, 1, 1);
    fold_image(source, odd);
    EXPECT_EQ(gathered_floats(odd), std::vector<float>(4, 0.0f));
}

// An energy file that cannot be written (a full disk) is said with its
// path and the system's reason, and the file of the last run stays whole.
TEST_F(LightGatheringTest, AFailedEnergyFileIsSaidAndTheLastOneStays) {
    add_both();
    folder.write("4_wall_energy.raw", energy_bytes({9, 9, 9, 9, 9, 9, 9, 9}));
    FailingFileLayer full(ENOSPC, 4);
    ScopedLayer<platform::FileLayer> scope(platform::install_file_layer, &full);
    testing::internal::CaptureStderr();
    generator.save_intermediate_model(1, folder.root());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[RadiosityGenerator] save_intermediate_model: the energy file is not saved: " +
                  folder.path("4_wall_energy.raw") + ": No space left on device\n");
    EXPECT_EQ(folder.read("4_wall_energy.raw"), energy_bytes({9, 9, 9, 9, 9, 9, 9, 9}));
}

TEST_F(LightGatheringTest, EnergyFilesCarryGatheredLightBetweenRuns) {
    add_both();
    const std::vector<float> light{1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(record(1).gather_image->bytes.data(), light.data(), light.size() * sizeof(float));
    generator.save_intermediate_model(1, folder.root());
    generator.save_intermediate_model(2, folder.root());  // no such model: nothing
    EXPECT_EQ(generator.energy_file_name(record(1), "out/"), "out/4_wall_energy.raw");
    EXPECT_EQ(folder.read("4_wall_energy.raw"), energy_bytes(light)) << "16-byte texels, no header";
    EXPECT_FALSE(std::filesystem::exists(folder.path("3_crate_energy.raw")));

    // Another run loads it; the crate has no file and keeps its light.
    RadiosityGenerator other{&device, false};
    other.add_lightmap_model(&crate, 3, 0.0f, 0.5f, 0, 2, 1, false, false, false, idstring(), idstring());
    other.add_lightmap_model(&wall, 4, 0.0f, 0.5f, 0, 2, 1, false, false, false, idstring(), idstring());
    const auto version = other.models()[1]->excident_texture.version;
    other.load_intermediate_path(folder.root());
    EXPECT_EQ(gathered_floats(*other.models()[1]->lightmap_image), light);
    EXPECT_GT(other.models()[1]->excident_texture.version, version) << "the device reads the new light";
    EXPECT_EQ(gathered_floats(*other.models()[0]->lightmap_image), std::vector<float>(8, 0.0f));
}

TEST_F(LightGatheringTest, SuperSampledEnergyIsFoldedIntoTheLightmap) {
    generator.set_super_sample_mode(true);
    add_both();
    // 4 x 2 texels of one red value each: 1, 2, 3, 6 in the left block.
    std::vector<float> doubled(4 * 2 * 4, 0.0f);
    doubled[0] = 1;
    doubled[4] = 2;
    doubled[16] = 3;
    doubled[20] = 6;
    folder.write("3_crate_energy.raw", energy_bytes(doubled));
    generator.load_intermediate_path(folder.root());
    EXPECT_EQ(gathered_floats(*record(0).lightmap_image), (std::vector<float>{3, 0, 0, 0, 0, 0, 0, 0}));

    // Development from the folder reads it into a passing gather image and
    // gives the lightmap image back; a model without a file is left out
    // with the new image. An empty folder text reads nothing.
    generator.develop_lightmaps("");
    EXPECT_EQ(record(0).gather_image, record(0).lightmap_image);
    generator.develop_lightmaps(folder.root());
    EXPECT_EQ(record(0).gather_image, record(0).lightmap_image);
    ASSERT_NE(record(1).gather_image, record(1).lightmap_image);
    EXPECT_EQ(record(1).gather_image->format, (TextureFormat{format_a32b32g32r32f, 4, 2}));
    EXPECT_EQ(record(1).incident_producer.image(), record(1).gather_image);
    EXPECT_FALSE(device.culling_disabled()) << "put back";
}

TEST_F(LightGatheringTest, AShortEnergyFileIsRefusedByNameAndChangesNothing) {
    add_both();
    const std::vector<float> full{1, 1, 1, 1, 2, 2, 2, 2};
    folder.write("3_crate_energy.raw", energy_bytes(full));
    folder.write("4_wall_energy.raw", energy_bytes({5, 5, 5, 5, 6}));
    const std::string wall_file = folder.root() + "4_wall_energy.raw";
    try {
        generator.load_intermediate_path(folder.root());
        ADD_FAILURE() << "a short file was read";
    } catch (const std::range_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Archive::checked_read() Attempt to read past end of archive '" + wall_file + "'");
    }
    EXPECT_EQ(gathered_floats(*record(0).lightmap_image), full) << "the files before it stay read";
    EXPECT_EQ(gathered_floats(*record(1).lightmap_image), std::vector<float>(8, 0.0f));

    // Super-sampled, the crate's file is short of the doubled size too:
    // development from the folder stops there and the record keeps its
    // own image.
    generator.set_super_sample_mode(true);
    EXPECT_THROW(generator.develop_lightmaps(folder.root()), std::range_error);
    EXPECT_EQ(record(0).gather_image, record(0).lightmap_image);
    EXPECT_EQ(record(0).incident_producer.image(), record(0).lightmap_image);
    EXPECT_FALSE(device.culling_disabled());
}

// Gathered light is a finite number: a texel of no number (a damaged
// file) would spread through the fold and the development.
TEST_F(LightGatheringTest, AnEnergyFileOfNoNumbersIsRefusedByNameAndChangesNothing) {
    add_both();
    const std::string wall_file = folder.root() + "4_wall_energy.raw";
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(bad);
        folder.write("4_wall_energy.raw", energy_bytes({5, 5, 5, 5, 6, bad, 6, 6}));
        try {
            generator.load_intermediate_path(folder.root());
            ADD_FAILURE() << "read";
        } catch (const ErrorWithCStack& error) {
            EXPECT_EQ(std::string(error.what()),
                      "[RadiosityGenerator] " + wall_file + ": texel 1 holds no finite number");
        }
        EXPECT_EQ(gathered_floats(*record(1).lightmap_image), std::vector<float>(8, 0.0f));
    }
}

}  // namespace
}  // namespace kvr::test
