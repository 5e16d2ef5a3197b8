// Elements that act as buttons without being one: Enter and Space activate them, and Space does
// not scroll the panel.
export function activateOnKey(activate: () => void) {
  return (event: KeyboardEvent) => {
    if (event.key === 'Enter' || event.key === ' ' || event.key === 'Spacebar') {
      event.preventDefault();
      activate();
    }
  };
}
