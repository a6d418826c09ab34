#include "shell/gtk/launch_context.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace tw::shell::gtk {

namespace {

struct TokenLaunchContext {
  GAppLaunchContext parent_instance;
  gchar* token;
};

struct TokenLaunchContextClass {
  GAppLaunchContextClass parent_class;
};

G_DEFINE_TYPE(TokenLaunchContext, tw_token_launch_context, G_TYPE_APP_LAUNCH_CONTEXT)

TokenLaunchContext* as_token_context(gpointer context) {
  return G_TYPE_CHECK_INSTANCE_CAST(context, tw_token_launch_context_get_type(),
                                    TokenLaunchContext);
}

char* token_of(GAppLaunchContext* context, GAppInfo*, GList*) {
  return g_strdup(as_token_context(context)->token);
}

// The window program began an X11 startup sequence with the token: a launch that fails ends it
// now, not at that sequence's time-out, so the busy pointer goes.
void ended_unlaunched(GAppLaunchContext*, const char* startup_id) {
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    gdk_x11_display_broadcast_startup_message(display, "remove", "ID", startup_id, nullptr);
  }
}

void finalize_token_context(GObject* object) {
  g_free(as_token_context(object)->token);
  G_OBJECT_CLASS(tw_token_launch_context_parent_class)->finalize(object);
}

void tw_token_launch_context_class_init(TokenLaunchContextClass* type) {
  G_OBJECT_CLASS(type)->finalize = finalize_token_context;
  G_APP_LAUNCH_CONTEXT_CLASS(type)->get_startup_notify_id = token_of;
  G_APP_LAUNCH_CONTEXT_CLASS(type)->launch_failed = ended_unlaunched;
}

void tw_token_launch_context_init(TokenLaunchContext* context) { context->token = nullptr; }

}  // namespace

GAppLaunchContext* link_launch_context(const std::string& activation_token) {
  if (!activation_token.empty()) {
    auto* context = as_token_context(g_object_new(tw_token_launch_context_get_type(), nullptr));
    context->token = g_strdup(activation_token.c_str());
    return G_APP_LAUNCH_CONTEXT(context);
  }
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return nullptr;
  return G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
}

}  // namespace tw::shell::gtk
