/*
 * Builds the desktop framework's configuration from the application context. Identity, windows and
 * icon are copied, command admission is derived from the permissions, and page requests are
 * answered by a callback over the context's asset table.
 */
#include "lib/app_config.h"

#include "context/permissions/command_admission.h"
#include "platform/assets/asset_server.h"

namespace vantrel {

platform::AppConfig make_app_config(const AppContext& context) {
  platform::AppConfig config;
  config.identity = {context.config.product_name, context.config.version, context.config.identifier};
  config.windows = context.config.windows;
  config.default_window_icon = context.default_window_icon;
  config.admission = command_admission(context.permissions);
  // The callback keeps a reference to the context and its own copy of the asset policy. A serving
  // failure becomes a 500 text/plain answer whose body is the failure text.
  config.assets = [&context, policy = context.config.security.asset_server_policy()](std::string_view path) {
    platform::WebAsset out;
    auto served = platform::serve_asset(context.assets, path, policy);
    if (!served) {
      out.status = 500;
      out.content_type = "text/plain";
      out.body.assign(served.error().begin(), served.error().end());
      return out;
    }
    out.content_type = served->content_type;
    if (served->content_security_policy) {
      out.headers.emplace_back("Content-Security-Policy", *served->content_security_policy);
    }
    out.body.assign(served->body.begin(), served->body.end());
    return out;
  };
  return config;
}

}  // namespace vantrel
