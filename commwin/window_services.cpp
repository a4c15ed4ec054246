#include "commwin/window_services.h"

namespace commwin {

WindowServices& Services() {
  static WindowServices services;
  return services;
}

QString NotAvailableText(const QString& feature) {
  return feature + QStringLiteral("：本版本尚未提供此功能");
}

}  // namespace commwin
