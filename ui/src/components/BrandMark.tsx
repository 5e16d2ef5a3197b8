// The brand mark: one white shape on a 512 × 512 box, decorative only.
export function BrandMark() {
  return (
    <svg width="18" height="18" viewBox="0 0 512 512" aria-hidden="true" focusable="false">
      <path
        fill="#ffffff"
        d="M96 64h88v160L344 64h112L280 248l184 200H348L184 268v180H96z"
      />
    </svg>
  );
}
