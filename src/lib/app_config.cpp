#include "lib/app_config.h"

#include "platform/assets/asset_server.h"

namespace vantrel {

platform::AppConfig make_app_config(const AppContext& context) {
  platform::AppConfig config;
  config.identity = {context.config.product_name, context.config.version, context.config.identifier};
  config.windows = context.config.windows;
  config.default_window_icon = context.default_window_icon;
  config.admission = command_admission(context.permissions);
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

platform::CommandAdmission command_admission(const PermissionAuthority& authority) {
  return [&authority](const platform::AdmissionQuery& query) -> std::optional<platform::GrantScopes> {
    const CallOrigin origin = query.origin.is_local() ? CallOrigin::local() : CallOrigin::remote_page(query.origin.url);
    auto grants = authority.check_command_grant(query.command, query.window_label, query.webview_label, origin);
    if (!grants) return std::nullopt;
    std::string_view extension;
    if (query.command.starts_with("plugin:")) {
      extension = query.command.substr(7, query.command.find('|') - 7);
    }
    const GrantScope scope = authority.command_scope(extension, *grants);
    platform::GrantScopes out;
    for (const auto& entry : scope.allow) out.allow.push_back(entry);
    for (const auto& entry : scope.deny) out.deny.push_back(entry);
    return out;
  };
}

}  // namespace vantrel
