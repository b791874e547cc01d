/*
 * Tests hosted layers and attention requests against a headless desktop, reading back what the
 * desktop shows after each step. Both last as long as the object that the code hands out, so the
 * tests drop that object and look for the effect to be gone. The check of the compositing classes
 * runs on class tables that the test swaps in and puts back.
 */
#include "hosted_layers.h"

#include <gtest/gtest.h>

#include "headless/desktop.h"
#include "headless/embedder.h"
#include "os/attention.h"
#include "window_process_harness.h"

namespace vessa_window {
namespace {

TEST(CheckLayerHosts, NamesTheFirstClassOrMethodTheSystemLacks) {
    EXPECT_TRUE(check_layer_hosts().has_value());
    struct Case {
        std::vector<ui::CompositingClass> classes;
        std::string lacking;
    };
    // The order of the checks counts, not only what is lacking: the last case lacks both CALayer
    // and -createFencePort, and the answer must name CALayer.
    const Case cases[] = {
        {{{"CALayer", {"context"}}, {"CAContext", {"createFencePort"}}}, "Core Animation has no CALayerHost"},
        {{{"CALayerHost", {"contextId"}}, {"CALayer", {"context"}}, {"CAContext", {"createFencePort"}}},
         "CALayerHost has no -setContextId:"},
        {{{"CALayerHost", {"contextId", "setContextId:"}}, {"CALayer", {"context"}}, {"CAContext", {}}},
         "CAContext has no -createFencePort"},
        {{{"CALayerHost", {"contextId", "setContextId:"}}, {"CAContext", {}}}, "Core Animation has no CALayer"},
    };
    for (const auto& c : cases) {
        auto ours = ui::replace_compositing_classes(c.classes);
        auto checked = check_layer_hosts();
        // Put back before the assertion, which leaves the test when it fails and would let later
        // tests run on the altered table.
        ui::replace_compositing_classes(std::move(ours));
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), c.lacking);
    }
}

// A real port's send right, as a layer context makes for a fence.
std::uint32_t fence_port() {
    auto port = vessa_window_messages::ReceiveRight::create();
    // Made while the receive right is still held; releasing that right afterwards gives up the
    // wrapper's hold without destroying the port.
    auto right = port->make_send();
    (void)port->release();  // the port lives on for the test's process
    // Hands out the bare name, so the wrapper's end does not drop the send right that the name
    // stands for.
    return right->release();
}

TEST(LayerHost, IsAnchoredAtItsCornerAndFencesOnlyOnceShown) {
    headless::Settings settings;
    settings.fence_ports = fence_port;
    headless::Embedder embedder(settings);
    auto layer = embedder.platform()->compositor()->make_layer(false);

    auto host = show_hosted_layers(*embedder.platform(), layer, 42, 1234);
    EXPECT_EQ(host->layer()->context_id(), 42u);
    EXPECT_EQ(host->layer()->anchor_point(), (ui::Point{0, 0}));
    EXPECT_EQ(host->layer()->context_owner(), 1234);
    auto shown = embedder.desktop().composition_layers();
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(shown[0].hosted.size(), 1u);
    EXPECT_EQ(shown[0].hosted[0].context_id, 42u);
    // The layer is shown by now, so a fence can be made; the test without hosting below gets none.
    EXPECT_TRUE(host->fence().has_value());

    // Released with its last holder: the view no longer shows Vessa's layers.
    host.reset();
    // Only the hosted entry goes. The compositor layer is still held by the test, so index 0
    // remains valid.
    EXPECT_TRUE(embedder.desktop().composition_layers()[0].hosted.empty());
}

class HostedLayersWithoutHosting : public testing::WindowProcessHarness {};

TEST_F(HostedLayersWithoutHosting, KeepAHostThatShowsNothingAndWarn) {
    headless::Settings settings;
    settings.services.layer_hosting = false;
    // Ports are on offer here too, so the missing fence below comes from the host being shown
    // nowhere and not from a lack of ports.
    settings.fence_ports = fence_port;
    headless::Embedder embedder(settings);
    auto layer = embedder.platform()->compositor()->make_layer(false);
    auto host = show_hosted_layers(*embedder.platform(), layer, 7, 1234);
    EXPECT_EQ(host->layer()->context_id(), 7u);
    EXPECT_FALSE(host->fence().has_value()) << "shown in no context: no fence";
    EXPECT_NE(log().find("WARN vessa_window::hosted_layers"), std::string::npos) << log();
}

TEST(Attention, IsAskedOnlyWhileInactiveAndCancelsExactlyItsRequest) {
    headless::Embedder embedder;
    auto& desktop = embedder.desktop();
    desktop.set_active(true);
    EXPECT_FALSE(Attention::request(embedder.platform()).has_value());

    desktop.set_active(false);
    auto first = Attention::request(embedder.platform());
    auto second = Attention::request(embedder.platform());
    ASSERT_TRUE(first && second);
    ASSERT_EQ(desktop.attention_requests().size(), 2u);
    // The second request's id, taken before the first is dropped. Comparing it afterwards shows
    // that the right request went, which the count alone would not.
    auto kept = desktop.attention_requests()[1].id;
    first.reset();
    ASSERT_EQ(desktop.attention_requests().size(), 1u);
    EXPECT_EQ(desktop.attention_requests()[0].id, kept);
    EXPECT_EQ(desktop.attention_requests()[0].kind, ui::AttentionKind::Informational);
}

}  // namespace
}  // namespace vessa_window
