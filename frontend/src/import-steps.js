// How a restored bookmark file goes back into its browser: through the
// browser's own import of an HTML file, which adds and never deletes.
const STEPS = {
  Chrome: [
    '打开 Chrome，点击右上角的 ⋮ → 设置 → 导入书签和设置。',
    '在“来源”中选择“书签 HTML 文件”，点击“选择文件”，选中上面的文件。',
    '导入的书签出现在书签栏的“已导入”文件夹中（书签栏原本为空时直接放在书签栏上）。',
  ],
  Edge: [
    '打开 Edge，点击右上角的 … → 设置 → 个人资料 → 导入浏览器数据。',
    '在“导入收藏夹或书签 HTML 文件”旁点击“选择要导入的内容”，选中上面的文件。',
    '导入的收藏夹出现在收藏夹栏的“已导入”文件夹中。',
  ],
  Firefox: [
    '打开 Firefox，按 Ctrl+Shift+O 打开“我的足迹”窗口（书签 → 管理书签）。',
    '点击“导入和备份” → “从 HTML 文件导入书签…”，选中上面的文件。',
    '导入的书签出现在“书签菜单”中，与已有书签合并。',
  ],
}

// 360 and Sogou and QQ browsers: their menus differ from version to version;
// each has an import from an HTML file in its bookmark (收藏夹) manager.
const CHINESE = (name) => [
  `打开 ${name}，打开收藏夹管理（通常在菜单 → 收藏夹 → 整理收藏夹）。`,
  '在“导入”中选择“从 HTML 文件导入”（或“导入本地备份的 HTML 文件”），选中上面的文件。',
  '导入的书签出现在收藏夹中一个新的文件夹或收藏栏里，以浏览器的提示为准。',
]

export function importSteps(browser) {
  const steps = STEPS[browser] ?? CHINESE(browser)
  return [...steps, '同一个文件导入两次，书签会重复出现一次；本程序不会改动浏览器自己的文件。']
}
