#include "web_settings.h"

#include <cstring>

namespace tw::window_program {

namespace {

// Link hints that open a connection or look up a name without any fetch, so no content security
// policy covers them: a script of the page could reach the loopback with them. Our pages use none.
constexpr const char* kUncheckedConnections[] = {"LinkPreconnect", "LinkPreconnectEarlyHints",
                                                 "LinkDNSPrefetch"};

void switch_off_unchecked_connections(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    for (const char* id : kUncheckedConnections) {
      if (std::strcmp(webkit_feature_get_identifier(feature), id) == 0) {
        webkit_settings_set_feature_enabled(settings, feature, FALSE);
      }
    }
  }
  webkit_feature_list_unref(features);
}

}  // namespace

WebKitSettings* make_web_settings(bool without_gl) {
  WebKitSettings* settings = webkit_settings_new();
  if (without_gl) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  switch_off_unchecked_connections(settings);
  return settings;
}

void configure_context(WebKitWebContext* context) {
  // Every file comes from memory: nothing is worth caching.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

}  // namespace tw::window_program
