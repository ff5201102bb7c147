// Test support: stands in for another system language. Node fixes its default locale at start-up,
// so every number formatting call that names no locale is made to use the given one instead.

const realNumberFormat = Intl.NumberFormat;
const realToLocaleString = Number.prototype.toLocaleString;

/** Makes `locale` the default for number formatting until restoreDefaultLocale is called. */
export function useDefaultLocale(locale: string): void {
  const stand = function NumberFormat(locales?: string | string[], options?: Intl.NumberFormatOptions) {
    return new realNumberFormat(locales ?? locale, options);
  } as unknown as typeof Intl.NumberFormat;
  Object.assign(stand, { supportedLocalesOf: realNumberFormat.supportedLocalesOf });
  Intl.NumberFormat = stand;
  Number.prototype.toLocaleString = function (this: number, locales?: string | string[], options?: Intl.NumberFormatOptions) {
    return realToLocaleString.call(this, locales ?? locale, options);
  };
}

export function restoreDefaultLocale(): void {
  Intl.NumberFormat = realNumberFormat;
  Number.prototype.toLocaleString = realToLocaleString;
}

/** How `value` reads in `locale`, untouched by the stand-in. */
export function localeText(value: number, locale: string): string {
  return realToLocaleString.call(value, locale);
}

// "en-US-u-va-posix" is what a browser started with LANG=C reports; "ar-EG" writes other digits,
// "hi-IN" groups by two after the thousands.
export const SYSTEM_LOCALES = ["en-US", "en-US-u-va-posix", "de-DE", "fr-FR", "de-CH", "hi-IN", "ar-EG"];
