import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// The host document's head keeps its order (character set, viewport, title,
// script, style sheet); the empty icon, which only stops a favicon request,
// goes last, and only the module script carries crossorigin.
function hostDocument() {
  return {
    name: 'vostrelan-host-document',
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        const icon = '<link rel="icon" href="data:," />'
        const head = html
          .replace(/\n\s*<link rel="icon" href="data:," \/>/, '')
          .replace(/<link rel="stylesheet" crossorigin /, '<link rel="stylesheet" ')
        return head.replace(/(<link rel="stylesheet"[^>]*>)/, `$1\n    ${icon}`)
      },
    },
  }
}

export default defineConfig({
  plugins: [vue(), hostDocument()],
  base: '/',
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    // The host document must name exactly one script and one style sheet.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/unit/**/*.test.js'],
    reporters: ['default', './scripts/summary-reporter.js'],
  },
})
